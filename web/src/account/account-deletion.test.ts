import { describe, expect, it } from 'vitest';
import { createFakeInvoke } from '../testing/fake-invoke';
import { openAccountDeletionPage } from './account-deletion';

describe('account deletion page', () => {
  it('counts as opened only on the shell’s true', async () => {
    const fake = createFakeInvoke();
    fake.resolveOnce('open_zorvik_account_deletion', true);
    await openAccountDeletionPage(fake.invoke);
    expect(fake.calls.map((call) => [call.cmd, call.args])).toEqual([['open_zorvik_account_deletion', {}]]);
    for (const answer of [null, 'true', 1]) {
      fake.resolveOnce('open_zorvik_account_deletion', answer);
      await expect(openAccountDeletionPage(fake.invoke)).rejects.toThrow();
    }
    fake.rejectOnce('open_zorvik_account_deletion', 'ACCOUNT_PAGE_UNAVAILABLE');
    await expect(openAccountDeletionPage(fake.invoke)).rejects.toBeDefined();
  });
});
