// The states in which the workspace store freezes its stored copy. Once one
// is set it holds for the page's life: the store neither writes nor erases,
// the work goes on in memory, and the screens show the state's message.

export const PROTECTION_STATES = ['corrupt', 'unavailable', 'unsupported', 'conflict', 'failure'] as const;
export type ProtectionState = (typeof PROTECTION_STATES)[number];

export const PROTECTION_MESSAGES: Readonly<Record<ProtectionState, string>> = Object.freeze({
  corrupt:
    'Une copie enregistrée ne peut pas être lue. Elle est protégée : aucun enregistrement ni effacement ne la remplacera. Exportez sa copie brute pour la récupérer. Votre nouveau travail reste uniquement dans cette fenêtre.',
  unavailable:
    'Le stockage n’est pas accessible. Aucun enregistrement ni effacement ne sera tenté. Votre travail reste uniquement dans cette fenêtre : exportez-le avant de fermer.',
  unsupported:
    'Cette application ne dispose pas du verrou nécessaire pour enregistrer sans conflit entre fenêtres. La copie existante reste protégée ; vos modifications restent uniquement dans cette fenêtre. Exportez-les avant de fermer.',
  conflict:
    'Une autre fenêtre a modifié la copie enregistrée. L’enregistrement et l’effacement sont bloqués pour préserver les deux versions. Exportez votre travail actuel, puis rechargez l’application pour ouvrir la copie enregistrée.',
  failure:
    'L’accès au stockage a échoué. L’enregistrement et l’effacement sont bloqués. Vos modifications restent dans cette fenêtre : exportez-les avant de fermer. La copie précédente reste à vérifier.',
});

/** The name part under which the screens export a corrupt stored copy unchanged. */
export const RAW_COPY_EXPORT_NAME = 'copie-brute-a-recuperer';
