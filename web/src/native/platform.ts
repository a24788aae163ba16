// Which platform the page runs on, decided once at start.
//
//   const platform = choosePlatform(window);   // "macos" inside our shell, "local" elsewhere
//
// "macos" (the protocol's name for the native shell, kept on Linux) needs all
// three: no mobile web-app shell around the page, the shell's internals
// marker on the window, and the page at exactly the app root URL. Anything
// else, an ordinary browser, another window, a page reached with a query or
// a fragment, runs as "local": a plain local workspace that never invokes a
// native command.
import { appRootUrl } from '../generated/build-constants';
import { INTERNALS_GLOBAL } from './invoke';

/** The platforms this build runs on. */
export type Platform = 'macos' | 'local';

/** Every platform a client registration may name; the mobile ones only run inside their own shells. */
export type RegistrationPlatform = 'android' | 'macos' | 'ios';

/** What a mobile web-app shell layer answers when asked for its platform. */
export type ShellLayerPlatform = 'android' | 'ios' | 'web';

/** The name under which a mobile shell's Android bridge object appears on the window. */
export const ANDROID_BRIDGE_GLOBAL = 'androidBridge';
/** The script-message handler name by which a mobile shell's iOS bridge is known. */
export const IOS_BRIDGE_HANDLER = 'bridge';

/**
 * The platform query of a mobile web-app shell layer: "android" when the
 * window carries that shell's Android bridge object, "ios" when the web view
 * has a script-message handler named "bridge", "web" otherwise. This build
 * carries no mobile code; the query only keeps a page inside such a shell
 * from taking itself for ours. (Our shell's handler is therefore never named
 * "bridge".)
 */
export function shellLayerPlatform(win: object): ShellLayerPlatform {
  if (Reflect.get(win, ANDROID_BRIDGE_GLOBAL) != null) return 'android';
  const webkit: unknown = Reflect.get(win, 'webkit');
  if (typeof webkit === 'object' && webkit !== null) {
    const handlers: unknown = Reflect.get(webkit, 'messageHandlers');
    if (typeof handlers === 'object' && handlers !== null && Reflect.get(handlers, IOS_BRIDGE_HANDLER) != null) return 'ios';
  }
  return 'web';
}

/** Whether the shell's internals marker object is on the window (the screens use the same test). */
export function hasShellMarker(win: object): boolean {
  try {
    const marker: unknown = Reflect.get(win, INTERNALS_GLOBAL);
    return typeof marker === 'object' && marker !== null;
  } catch {
    return false;
  }
}

/** Exactly the app root page, with or without its final slash: no path, query or fragment. */
export function isAppRootUrl(href: unknown): boolean {
  return href === appRootUrl || href === `${appRootUrl}/`;
}

/** Decides the page's platform; any failure while asking gives "local". */
export function choosePlatform(win: object = globalThis): Platform {
  try {
    if (shellLayerPlatform(win) !== 'web' || !hasShellMarker(win)) return 'local';
    const location: unknown = Reflect.get(win, 'location');
    const href: unknown = typeof location === 'object' && location !== null ? Reflect.get(location, 'href') : undefined;
    return isAppRootUrl(href) ? 'macos' : 'local';
  } catch {
    return 'local';
  }
}
