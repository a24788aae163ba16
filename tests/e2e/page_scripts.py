"""Page scripts that several scenarios run through the test entry (`shell.run`):
the signed-in application with the account's parts, a workspace of many
dossiers sealed as the page stores it and read back with the page's key, the
first dossier's notes opened in the window, a PDF put on a dossier's picker;
and two that run as plain page scripts: typing into a field and whether the
page's session is connected."""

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

# The stored workspace as the page reads it at start, with the page's own key: the first
# dossier's note, a digest of everything else, and what the screens show.
STORED_WORKSPACE = """
const sealed = localStorage.getItem('zorvik.workspace.encrypted.v1');
const record = JSON.parse(await m.protection.openText(m.protection.protectedKey(), sealed));
const [first, ...others] = record.dossiers;
const rest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(
  JSON.stringify({...record, dossiers: [{...first, notes: '', updatedAt: ''}, ...others]}))));
const text = document.getElementById('root').textContent;
return {note: first.notes, count: record.dossiers.length, rest: Array.from(rest).map((b) => b.toString(16).padStart(2, '0')).join(''),
        warnings: Object.values(m.protection.PROTECTION_MESSAGES).filter((message) => text.includes(message)),
        dossiers: document.querySelectorAll('.sidebar__dossier').length};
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

# Types v.text into the field v.selector as a person does in a React-controlled field: the
# native value setter, then the input event React listens to.
TYPE = """
const field = document.querySelector(v.selector);
const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, v.text);
field.dispatchEvent(new Event('input', { bubbles: true }));
return true;
"""

# Whether the page's own session is connected, its start and loading over.
CONNECTED = """
const owner = m.page.startedPage().owner.getSnapshot();
const app = owner.controller && owner.controller.getSnapshot();
return owner.phase === 'ready' && !owner.loadingPending && !!app && app.phase === 'connected';
"""

# The dossier's documents view receives a PDF of two pages on its picker, as when the user
# picks it; answers false while the picker is off.
ADD_PDF = """
const input = document.querySelector('section[aria-label="Documents du dossier"] input[type="file"]');
if (!input || input.disabled) return false;
const files = new DataTransfer();
files.items.add(new File([m.documents.makePdf([['Bail commercial', 'Article premier'], ['Article second']])],
                         'Bail.pdf', { type: 'application/pdf' }));
input.files = files.files;
input.dispatchEvent(new Event('change', { bubbles: true }));
return true;
"""
