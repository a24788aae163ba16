// The shape the page's errors share: a code that says what happened and a
// message for the person, taken from the error's message table by code, with
// one text for every code the table leaves out. The message never carries the
// cause. What the other side may have done (the service, the system, the
// disk) each error adds under its own name.
//
//   const MESSAGES: MessageTable<SaveCode> = { too_large: 'Le document dépasse…' };
//   class SaveError extends CodedError<SaveCode> {
//     override readonly name = 'SaveError';
//     constructor(code: SaveCode) {
//       super(code, MESSAGES, 'L’enregistrement n’a pas pu être confirmé.');
//     }
//   }

export type MessageTable<Code extends string> = Readonly<Partial<Record<Code, string>>>;

/** The table's text for `code` (its own entries only), else `otherwise`. */
export function messageFor<Code extends string>(code: Code, messages: MessageTable<Code>, otherwise: string): string {
  const text: unknown = Object.hasOwn(messages, code) ? messages[code] : undefined;
  return typeof text === 'string' ? text : otherwise;
}

export abstract class CodedError<Code extends string> extends Error {
  readonly code: Code;

  protected constructor(code: Code, messages: MessageTable<Code>, otherwise: string) {
    super(messageFor(code, messages, otherwise));
    this.code = code;
  }
}
