// The application's top-level view. For now it names the product and shows
// the session section of the page's native application owner; the screens
// hang below it.
import { openAccountDeletionPage } from '../account/account-deletion';
import { productName } from '../generated/build-constants';
import { findShellCommands } from '../native/invoke';
import type { NativeApplicationOwner } from '../owner/native-application-owner';
import { SessionPanel } from '../owner/SessionPanel';

export interface AppProps {
  owner: NativeApplicationOwner;
}

export function App({ owner }: AppProps) {
  const commands = findShellCommands();
  const openAccountDeletion = commands === null ? undefined : () => openAccountDeletionPage(commands.invoke.bind(commands));
  return (
    <main className="app-shell">
      <h1 className="app-shell__title">{productName}</h1>
      <p className="app-shell__tagline">Espace de travail juridique</p>
      <SessionPanel owner={owner} openAccountDeletion={openAccountDeletion} />
    </main>
  );
}
