// The page's one document store, over the backend slot of the protected
// storage: resolved at the store's first backend call, so a protected page
// that is still opening its storage is not tied to the wrong backend.
import { documentBackendSlot } from './protected-storage';
import { backendForSlot } from '../documents/storage/backend';
import { begunAdditionsForSlot } from '../documents/storage/begun-additions';
import { LocalDocumentStore } from '../documents/store';

export const localDocumentStore = new LocalDocumentStore({
  backend: () => backendForSlot(documentBackendSlot()),
  begun: () => begunAdditionsForSlot(documentBackendSlot()),
});
