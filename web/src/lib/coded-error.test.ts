import { describe, expect, it } from 'vitest';
import { CodedError, type MessageTable } from './coded-error';

// Codes as the service's answers carry them: any text.
const MESSAGES: MessageTable<string> = { too_large: 'Trop grand.' };

class SaveError extends CodedError<string> {
  override readonly name = 'SaveError';
  readonly fileEffect: 'unknown';

  constructor(code: string) {
    super(code, MESSAGES, 'Non confirmé.');
    this.fileEffect = 'unknown';
  }
}

describe('CodedError', () => {
  it.each([
    ['too_large', 'Trop grand.'],
    ['busy', 'Non confirmé.'],
    // Names the table inherits are not entries of it.
    ['toString', 'Non confirmé.'],
    ['constructor', 'Non confirmé.'],
    ['__proto__', 'Non confirmé.'],
  ] as const)('takes the message of %s from the table or the one other text', (code, message) => {
    const error = new SaveError(code);
    expect(error.message).toBe(message);
    expect(error.code).toBe(code);
  });

  it('keeps the class it is thrown as, its name and its own fields', () => {
    const error = new SaveError('busy');
    expect(error).toBeInstanceOf(SaveError);
    expect(error).toBeInstanceOf(Error);
    expect(String(error)).toBe('SaveError: Non confirmé.');
    expect({ ...error }).toEqual({ name: 'SaveError', code: 'busy', fileEffect: 'unknown' });
  });
});
