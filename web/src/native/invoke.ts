// The shell's command channel as the page sees it. The shell's injected
// script defines window.__ZORVIK__ = { invoke } (and the marker object
// window.__ZORVIK_INTERNALS__); `invoke` takes a command name and one argument
// object and settles with the command's value or rejects with a plain text.
export type InvokeFunction = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The shell's global command object, as the injected script defines it. */
export interface ShellCommands {
  readonly invoke: InvokeFunction;
}

export const COMMANDS_GLOBAL = '__ZORVIK__';
export const INTERNALS_GLOBAL = '__ZORVIK_INTERNALS__';

/**
 * The shell's command object when the page runs inside the shell, else null.
 * Never throws: a page outside the shell simply has no commands.
 */
export function findShellCommands(win: object = globalThis): ShellCommands | null {
  try {
    const commands: unknown = Reflect.get(win, COMMANDS_GLOBAL);
    if (typeof commands !== 'object' || commands === null) return null;
    const invoke: unknown = Reflect.get(commands, 'invoke');
    return typeof invoke === 'function' ? (commands as ShellCommands) : null;
  } catch {
    return null;
  }
}
