// The application's top-level view: the screens, handed the page's native
// application owner.
import type { NativeApplicationOwner } from '../owner/native-application-owner';
import { Screens } from '../screens/Screens';

export interface AppProps {
  owner: NativeApplicationOwner;
}

export function App({ owner }: AppProps) {
  return <Screens owner={owner} />;
}
