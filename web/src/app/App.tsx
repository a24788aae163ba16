// The application's top-level view. For now it only names the product; the
// screens hang below it.
import { productName } from '../generated/build-constants';

export function App() {
  return (
    <main className="app-shell">
      <h1 className="app-shell__title">{productName}</h1>
      <p className="app-shell__tagline">Espace de travail juridique</p>
    </main>
  );
}
