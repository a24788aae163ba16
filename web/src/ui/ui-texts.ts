// The texts of the shared building blocks: a window's close button.
export const MODAL = Object.freeze({
  close: 'Fermer',
  closeName: 'Fermer : ',
});
