import { describe, expect, it } from 'vitest';
import { appRootUrl } from '../generated/build-constants';
import { choosePlatform } from './platform';

const marker = { __ZORVIK_INTERNALS__: Object.freeze({ invoke: () => Promise.resolve(null) }) };

function shellWindow(href: string, extra: Record<string, unknown> = {}): object {
  return { ...marker, location: { href }, ...extra };
}

describe('choosePlatform', () => {
  it.each([
    ['the app root', appRootUrl, 'macos'],
    ['the app root with its final slash', `${appRootUrl}/`, 'macos'],
    ['an empty query', `${appRootUrl}/?`, 'local'],
    ['a query', `${appRootUrl}/?mode=x`, 'local'],
    ['a query without the slash', `${appRootUrl}?a`, 'local'],
    ['an empty fragment', `${appRootUrl}/#`, 'local'],
    ['a fragment', `${appRootUrl}/#dossiers`, 'local'],
    ['the entry page by its path', `${appRootUrl}/index.html`, 'local'],
    ['another path', `${appRootUrl}/assets/`, 'local'],
    ['another host', 'zorvk://example/', 'local'],
    ['the host in capitals', 'zorvk://LOCALHOST/', 'local'],
    ['another scheme', 'http://localhost/', 'local'],
    ['two final slashes', `${appRootUrl}//`, 'local'],
  ])('with the marker, %s runs as %s', (_, href, platform) => {
    expect(choosePlatform(shellWindow(href))).toBe(platform);
  });

  it('runs as local without the internals marker, even with the command object', () => {
    const win = { __ZORVIK__: { invoke: () => Promise.resolve(null) }, location: { href: `${appRootUrl}/` } };
    expect(choosePlatform(win)).toBe('local');
    expect(choosePlatform({ __ZORVIK_INTERNALS__: null, location: { href: `${appRootUrl}/` } })).toBe('local');
  });

  it('runs as local inside a mobile shell: an Android bridge object or an iOS handler named "bridge"', () => {
    expect(choosePlatform(shellWindow(`${appRootUrl}/`, { androidBridge: {} }))).toBe('local');
    expect(choosePlatform(shellWindow(`${appRootUrl}/`, { webkit: { messageHandlers: { bridge: {} } } }))).toBe('local');
    // Our own shell's handler has another name.
    expect(choosePlatform(shellWindow(`${appRootUrl}/`, { webkit: { messageHandlers: { zorvik: {} } } }))).toBe('macos');
  });

  it('runs as local when asking fails', () => {
    const throwing = {
      ...marker,
      get location(): never {
        throw new Error('no location');
      },
    };
    expect(choosePlatform(throwing)).toBe('local');
    const trap = new Proxy({}, { get: () => { throw new Error('trap'); } });
    expect(choosePlatform(trap)).toBe('local');
  });
});
