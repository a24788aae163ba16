// The notices the workspace controller shows after a change, a deletion, a
// retention switch or a failed documents' update.
export const NOTICES = Object.freeze({
  busy: 'Une opération de conservation est en cours. Attendez sa fin pour modifier ce travail.',
  spaceClosed: 'Cet espace n’est plus disponible pour cette modification. Rouvrez l’application pour continuer.',
  sheetReady: 'Votre fiche de préparation est prête. Elle reprend vos informations, sans analyse juridique.',
  blankQuestion: 'Écrivez votre question pour préparer une fiche.',
  dossierLimit: 'Vous avez atteint 200 dossiers. Exportez et supprimez un dossier pour en créer un autre.',
  dossierCreated: 'Dossier créé.',
  storedOnDevice: 'Vos questions et dossiers sont enregistrés dans le stockage de cette application sur cet appareil.',
  storedCopyErased: 'La copie conservée dans le stockage a été supprimée. Le travail ouvert reste dans cette fenêtre.',
  deletionUnconfirmed: 'La suppression du dossier enregistré n’a pas été confirmée. Le dossier reste ouvert.',
  dossierRemoved: 'Dossier retiré de la liste. Les exports déjà enregistrés restent sous votre contrôle.',
  clearUnconfirmed:
    'Les pièces TXT ont été retirées de la mémoire. La suppression des notes enregistrées n’a pas été confirmée ; vos notes ouvertes restent disponibles.',
  clearedProtected: 'Le travail de cette fenêtre a été effacé. La copie enregistrée protégée reste intacte.',
  cleared: 'Vos questions et dossiers ont été effacés de cet espace. Les exports déjà enregistrés restent sous votre contrôle.',
});

export const DOCUMENTS_UNCONFIRMED_MESSAGE =
  'La mise à jour des documents n’a pas pu être confirmée. Vérifiez leur conservation avant de fermer l’application.';
