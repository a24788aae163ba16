"""Dossier synchronisation end to end in the real program, against the
stand-in service (tools/with-stand-in.sh): the page signs in through the
sign-in window, and its modules (through the test shell's test-only entry)
synchronise a local dossier holding a PDF with the account over the native
HTTP and dossier-files commands; the account copy is edited on the service
and pulled back; a conflict is reported with its texts and resolved by
taking the account's version; a create whose answer is lost is replayed
under its key without a second dossier; an account dossier is brought in
with its document. The journal is sealed in the web view's local storage
with a key the test hands to the page, as the keychain vault would."""

import base64
import secrets

from harness import Checks, TestShell, control
from page_scripts import SIGNED_IN_ACCOUNT

LOCAL = "3e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b"
SECOND = "4e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b"



def account_dossiers():
    """The signed-in account's dossier records on the service."""
    accounts = control("GET", "/service/dossiers")
    return next(iter(accounts.values()), [])


def requests_to(method, path):
    return [r for r in control("GET", "/log")["requests"] if r["method"] == method and r["path"] == path]


def header(request, name):
    return next((value for field, value in request["headers"] if field.lower() == name.lower()), None)


# The application controller with the account clients, signed in for this opening only.
SIGN_IN = SIGNED_IN_ACCOUNT + """
const s = app.getSnapshot();
return {phase: s.phase, dossiers: s.accountDossiers !== null, files: !!s.accountFiles};
"""

# The workspace kept on the device with one dossier holding a PDF, the
# sealed documents and journal, and the synchronisation engine over them.
WORKSPACE = """
const key = await crypto.subtle.importKey('raw', Uint8Array.from(v.key), 'AES-GCM', false, ['encrypt', 'decrypt']);
const w = m.workspace, d = m.documents, s = m.sync;
localStorage.setItem(w.WORKSPACE_KEY, JSON.stringify({version: 2, draft: {question: '', facts: '', goal: '', documents: ''},
  preparation: null, dossiers: [{id: v.local, title: 'Bail commercial', notes: 'Notes locales.\\n', preparation: null,
  updatedAt: new Date().toISOString(), category: 'client', related: 'Jean ~ Dupont'}]}));
const store = new w.LocalWorkspaceStore(localStorage, w.workspaceLock(navigator.locks));
const backend = new d.EncryptedDocumentBackend(key, new d.PlainDocumentBackend());
const documents = t.keep('documents', new d.LocalDocumentStore({backend: () => backend}));
const controller = t.keep('controller', new w.WorkspaceController({store, pieces: new w.MemoryPiecesRegister(store.workspace),
  documents, profileStorage: null}));
await controller.documentsSettled();
const pdf = d.makePdf([['Bail commercial', 'Clause 4']]);
await documents.add(v.local, new File([pdf], 'bail.pdf'), new AbortController().signal);
const journal = await s.openSyncJournalStorage({protectedMode: true, key, storage: localStorage, locks: navigator.locks});
const side = s.createWorkspaceSyncSide({controller, documents, isMounted: () => true});
const snapshot = t.get('app').getSnapshot();
t.keep('engine', s.createDossierSyncEngine({client: snapshot.accountDossiers, files: snapshot.accountFiles,
  documents, journal, ...side}));
return controller.snapshot.retention;
"""

SYNC = """
const result = await t.get('engine').synchronize(v.local);
return {result, message: m.sync.syncMessage(result)};
"""

LOCAL_VIEW = """
const dossier = t.get('controller').snapshot.record.dossiers.find((x) => x.id === v.local);
if (!dossier) return null;
return {title: dossier.title, notes: dossier.notes, category: dossier.category ?? '', related: dossier.related ?? '',
        documents: t.get('documents').list(v.local).map((x) => x.name)};
"""

EDIT_LOCAL = """
const controller = t.get('controller');
const dossier = controller.snapshot.record.dossiers.find((x) => x.id === v.local);
return controller.editDossier(dossier, v.field, v.value);
"""


def synchronize(shell, local=LOCAL):
    outcome = shell.run(SYNC, timeout=90, local=local)
    return outcome["value"] if outcome["ok"] else {"failed": outcome}


def local_view(shell, local=LOCAL):
    return shell.run(LOCAL_VIEW, local=local).get("value")


checks = Checks("web_sync")
key = list(secrets.token_bytes(32))
control("POST", "/reset")
shell = TestShell()
try:
    shell.wait_loaded()
    shell.wait_test_entry()
    signed = shell.run(SIGN_IN, timeout=90)
    checks.equal(signed.get("value"), {"phase": "connected", "dossiers": True, "files": True},
                 f"signed in with both account clients ({signed})")
    made = shell.run(WORKSPACE, timeout=60, key=key, local=LOCAL)
    checks.equal(made.get("value"), "device", f"the workspace is kept on the device ({made})")

    # 1. The local dossier and its PDF go to the account.
    first = synchronize(shell)
    checks.equal(first.get("result"), {"status": "synchronized", "files": {"uploaded": 1, "downloaded": 0, "localOnly": 0, "failed": 0}},
                 "first synchronisation")
    checks.equal(first.get("message"), {"text": "Dossier synchronisé. 1 pièce(s) envoyée(s), 0 reçue(s), 0 restée(s) sur cet appareil.",
                                        "alert": False}, "its message")
    records = account_dossiers()
    checks.equal(len(records), 1, "one dossier on the account")
    remote = records[0]["dossier"] if records else {}
    checks.equal({k: remote.get(k) for k in ("title", "notes", "tags", "mode", "status")},
                 {"title": "Bail commercial", "notes": "Notes locales.", "tags": ["@q1c0/1:Jean~s~~~sDupont", "@q1k:client"],
                  "mode": "particulier", "status": "active"}, "the account dossier's fields")
    held = control("GET", "/service/documents").get(remote.get("id"), [])
    checks.equal([(r["name"], r["mime"]) for r in held], [("bail.pdf", "application/pdf")], "the PDF is on the account")

    # 2. The account copy is edited on the service, with a new document; both come back.
    control("POST", "/dossiers", {"edit": remote.get("id"), "change": {"notes": "Notes complétées sur le compte."}})
    control("POST", "/documents", {"dossierId": remote.get("id"), "name": "courrier.txt", "mime": "text/plain",
                                   "body_base64": base64.b64encode("Courrier du bailleur.".encode()).decode()})
    pulled = synchronize(shell)
    checks.equal(pulled.get("result"), {"status": "synchronized", "files": {"uploaded": 0, "downloaded": 1, "localOnly": 0, "failed": 0}},
                 "the account's changes pulled back")
    checks.equal(local_view(shell), {"title": "Bail commercial", "notes": "Notes complétées sur le compte.", "category": "client",
                                     "related": "Jean ~ Dupont", "documents": ["bail.pdf", "courrier.txt"]},
                 "the local dossier after the pull")

    # 3. The title changed on both sides: a conflict, shown, then resolved with the account's version.
    control("POST", "/dossiers", {"edit": remote.get("id"), "change": {"title": "Bail commercial - renouvellement"}})
    shell.run(EDIT_LOCAL, local=LOCAL, field="title", value="Bail du local")
    conflict = synchronize(shell)
    checks.equal(conflict.get("result"), {"status": "conflict", "fields": ["title"]}, "a conflict on the title")
    checks.equal(conflict.get("message"), {"text": "Modifications concurrentes : titre.", "alert": True}, "the conflict's message")
    checks.equal([r["dossier"]["title"] for r in account_dossiers()], ["Bail commercial - renouvellement"], "the account is untouched")
    shell.run(EDIT_LOCAL, local=LOCAL, field="title", value="Bail commercial - renouvellement")
    puts_before = len(requests_to("PUT", "/v1/app/dossiers/" + remote.get("id", "")))
    resolved = synchronize(shell)
    checks.equal((resolved.get("result") or {}).get("status"), "synchronized", "resolved by taking the account's version")
    checks.equal(len(requests_to("PUT", "/v1/app/dossiers/" + remote.get("id", ""))), puts_before, "nothing left to send")

    # The account screen's path: a stale proposal meets 412 with the current record, and the
    # account's version, taken back into the form, is accepted.
    stale = shell.run("""
const client = t.get('app').getSnapshot().accountDossiers;
const record = await client.get(v.id);
t.keep('stale', record);
return record.etag;
""", id=remote.get("id"))
    control("POST", "/dossiers", {"edit": remote.get("id"), "change": {"question": "Le bailleur peut-il refuser ?"}})
    refused = shell.run("""
const client = t.get('app').getSnapshot().accountDossiers;
const record = t.get('stale');
const fields = {...m.account.fieldsOf(record.dossier), notes: 'Ma proposition.'};
try { await client.submit(client.prepareUpdate(v.id, fields, record.etag)); return 'accepted'; }
catch (e) { t.keep('conflict', e.conflict); return {code: e.code, effect: e.serverEffect, message: e.message,
  current: e.conflict.current.dossier.question, proposed: e.conflict.proposed.notes}; }
""", id=remote.get("id"))
    checks.equal(refused.get("value"), {"code": "precondition_failed", "effect": "rejected",
                                        "message": "Le dossier a changé. Votre proposition reste disponible.",
                                        "current": "Le bailleur peut-il refuser ?", "proposed": "Ma proposition."},
                 "a stale proposal is refused with the current record")
    retaken = shell.run("""
const client = t.get('app').getSnapshot().accountDossiers;
const { current } = t.get('conflict');
const answer = await client.submit(client.prepareUpdate(current.dossier.id, m.account.fieldsOf(current.dossier), current.etag));
return answer.dossier.question;
""")
    checks.equal(retaken.get("value"), "Le bailleur peut-il refuser ?", "the account's version taken back is accepted")
    after_retake = synchronize(shell)
    checks.equal((after_retake.get("result") or {}).get("status"), "synchronized", "the dossier agrees again")

    # 4. A create whose answer is lost is replayed under its key: one dossier on the account.
    created = shell.run("""
const controller = t.get('controller');
const record = controller.snapshot.record;
const dossier = m.workspace.newDossier('Deuxième dossier', null, v.second);
return controller.applyChange({...record, dossiers: [dossier, ...record.dossiers]});
""", second=SECOND)
    checks.equal(created.get("value"), True, "a second local dossier")
    control("POST", "/script", {"route": "POST /v1/app/dossiers", "drop": "before_headers"})
    lost = synchronize(shell, SECOND)
    checks.equal(lost.get("result"), {"status": "uncertain", "reason": "La réponse du compte est incertaine ; la même opération sera reprise sans doublon."},
                 "the lost answer leaves the create uncertain")
    replayed = synchronize(shell, SECOND)
    checks.equal((replayed.get("result") or {}).get("status"), "synchronized", "the create replayed")
    titles = [r["dossier"]["title"] for r in account_dossiers()]
    checks.equal(titles.count("Deuxième dossier"), 1, "no dossier doubled")
    keys = [header(r, "Idempotency-Key") for r in requests_to("POST", "/v1/app/dossiers")]
    checks.equal(len(keys[-2:]), 2, "two submissions of the create")
    checks.equal(len(set(keys[-2:])), 1, "under one idempotency key")

    # 5. A dossier made on the account comes in with its document.
    brought = control("POST", "/dossiers", {"add": {"title": "Créé sur le compte", "notes": "Depuis le site.", "tags": ["@q1k:affaire"]}})
    control("POST", "/documents", {"dossierId": brought["dossier"]["id"], "name": "annexe.pdf", "mime": "application/pdf",
                                   "body_base64": base64.b64encode(b"%PDF-1.4\n%annexe\n%%EOF\n").decode()})
    pull = shell.run("""
const result = await t.get('engine').pullNew();
const dossier = t.get('controller').snapshot.record.dossiers.find((x) => x.title === 'Créé sur le compte');
return {result, message: m.sync.pullMessage(result), category: dossier && dossier.category,
        documents: dossier ? t.get('documents').list(dossier.id).map((x) => x.name) : null};
""", timeout=90)
    checks.equal(pull.get("value"), {"result": {"status": "completed", "imported": 1, "existing": 2, "failed": 0},
                                     "message": {"text": "1 dossier(s) récupéré(s), 2 déjà lié(s).", "alert": False},
                                     "category": "affaire", "documents": ["annexe.pdf"]}, f"the pull ({pull})")
finally:
    shell.quit()
checks.finish()
