import { describe, expect, it } from 'vitest';
import { isDirectAnswer, serviceCallInit } from './native-request';

const URL_ASKED = 'https://api.example/v1/app/me';

describe('service calls', () => {
  it.each([
    ['the native client’s answer, with an empty url', { redirected: false, url: '', status: 200 }, true],
    ['an answer at the address asked', { redirected: false, url: URL_ASKED, status: 404 }, true],
    ['a redirected answer', { redirected: true, url: '', status: 200 }, false],
    ['an answer from another address', { redirected: false, url: `${URL_ASKED}/`, status: 200 }, false],
    ['a 3xx answer', { redirected: false, url: '', status: 302 }, false],
  ])('tells %s', (_, response, direct) => {
    expect(isDirectAnswer(response, URL_ASKED)).toBe(direct);
  });

  it('describes a call without cookies, redirects, cache or referrer, with a body only when given', () => {
    const signal = new AbortController().signal;
    expect(serviceCallInit('GET', { accept: 'application/json' }, undefined, signal)).toEqual({
      method: 'GET',
      headers: { accept: 'application/json' },
      credentials: 'omit',
      redirect: 'error',
      cache: 'no-store',
      referrerPolicy: 'no-referrer',
      signal,
    });
    expect(serviceCallInit('POST', {}, '{}', signal)).toHaveProperty('body', '{}');
  });
});
