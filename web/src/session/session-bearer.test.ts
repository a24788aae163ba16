import { describe, expect, it } from 'vitest';
import { appEndpointProfile } from '../service/endpoint-profile';
import { accessTokenPrefix } from '../generated/build-constants';
import { bearerOf, currentBearer } from './session-bearer';

const SESSION = '0f8fad5b-d9cb-469f-a165-70867728950e';
const TOKEN = `${accessTokenPrefix}${'A'.repeat(43)}`;
const good = { sessionId: SESSION, accessToken: { value: TOKEN, audience: appEndpointProfile.apiBase } };

describe('bearerOf', () => {
  it('gives the token of the expected session meant for the service', () => {
    expect(bearerOf(good, SESSION)).toBe(TOKEN);
    expect(currentBearer(() => good, SESSION)).toBe(TOKEN);
  });

  it.each([
    ['no snapshot', null],
    ['another session', { ...good, sessionId: '1f8fad5b-d9cb-469f-a165-70867728950e' }],
    ['another audience', { ...good, accessToken: { value: TOKEN, audience: `${appEndpointProfile.apiBase}/` } }],
    ['a token of another form', { ...good, accessToken: { value: `${TOKEN}\n`, audience: appEndpointProfile.apiBase } }],
    ['no token', { sessionId: SESSION, accessToken: null }],
  ])('shows no bearer for %s', (_, snapshot) => {
    expect(bearerOf(snapshot, SESSION)).toBeNull();
  });

  it('shows no bearer when the snapshot cannot be taken', () => {
    expect(
      currentBearer(() => {
        throw new Error('signed out');
      }, SESSION),
    ).toBeNull();
  });
});
