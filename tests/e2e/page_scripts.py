"""Page scripts that several scenarios run through the test entry (`shell.run`):
the signed-in application with the account's parts, a workspace of many
dossiers sealed as the page stores it, and the first dossier's notes opened
in the window."""

# The application controller with the account clients, as the native application owner
# composes it, over the command function `invoke` and the parts `parts` that the script
# declares before this one; signed in for this opening only, kept as 'app', with its HTTP
# client left as `http` for the script after it.
SIGNED_IN_APPLICATION = """
const http = m.native.createMacNativeHttpClient(m.native.createMacNativeHttpBridge(invoke));
const port = m.signin.createMacSignInPort(invoke);
const registration = {clientId: m.app.clientId, redirectUri: m.app.appEndpointProfile.callbacks.macos,
                      scopes: m.signin.KNOWN_SCOPES};
const app = t.keep('app', m.application.createApplicationController({
  session: {registration, fetch: http.tokenFetch, browser: port.browser, callbacks: port.callbacks},
  appFetch: http.appFetch, filesPort: m.account.createFilesPort(invoke), parts}));
await app.login('memory');
"""

# The same over the page's own command function and the account's parts alone.
SIGNED_IN_ACCOUNT = """
const invoke = window.__ZORVIK__.invoke;
const parts = m.account.accountParts;
""" + SIGNED_IN_APPLICATION

# `count` dossiers stored through the protected storage the page opened at start, as the page
# itself stores the workspace, each note `repeat` times its line ending in `end`; the profile
# is chosen so that the desktop shows at once.
SEED_DOSSIERS = """
const dossiers = Array.from({length: v.count}, (_, i) => ({
  id: crypto.randomUUID(), title: `Dossier ${i + 1}`, notes: `Notes du dossier ${i + 1}.${v.end}`.repeat(v.repeat),
  preparation: null, updatedAt: new Date().toISOString(), category: 'client', related: 'Jean Dupont',
  reference: `RG 25/${1000 + i}`}));
const store = new m.workspace.LocalWorkspaceStore(m.protection.workspaceStorage(m.workspace.pageLocalStorage()),
  m.workspace.workspaceLock(m.workspace.pageLocks()));
const written = await store.write({...m.workspace.defaultWorkspace(), version: 2, dossiers});
localStorage.setItem('zorvik.profile.v1', 'lawyer');
return {written, protection: store.protection};
"""

# The first dossier's notes shown in the window, their field in `field`, as a person
# clicks there; answers false from the script when there are none.
SHOW_NOTES = """
const notes = [...document.querySelectorAll('.zv-item')].find((b) => b.textContent.startsWith('Notes'));
if (!notes) return false;
notes.click();
await new Promise((r) => setTimeout(r, 200));
const field = document.querySelector('.zv-notes');
"""

# As SHOW_NOTES, with the caret at the end of `field`, as a person who is about to type there.
FOCUS_NOTES = SHOW_NOTES + """
field.focus();
field.setSelectionRange(field.value.length, field.value.length);
"""

# The same, answering the note when it has the focus.
OPEN_NOTES = FOCUS_NOTES + """
return document.activeElement === field && field.value;
"""
