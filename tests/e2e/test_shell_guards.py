"""What the shell denies the page, and how it ends when the page's process
dies. Scenarios that end the program or switch the native features off run
in processes of their own.
Usage: test_shell_guards.py SCENARIO"""

import os
import signal
import socket
import stat
import sys
import time

from harness import WAIT, Checks, REQUEST_ID, ShellError, TestShell, descendants, wait_until

# Only the editing items of a text field; labels as GTK writes them (with
# their mnemonic marks), in a C locale.
EDITING_ITEMS = ["Cu_t", "_Copy", "_Paste", "Select _All"]

# A text field, a link and a picture at known places (the page's policy
# refuses style attributes in markup, not styles set from script).
PAGE_FIXTURE = """
const place = (element, top) => {
  Object.assign(element.style, {position: 'fixed', left: '100px', top: top + 'px', width: '300px'});
  document.body.appendChild(element);
  return element;
};
const field = place(document.createElement('input'), 100);
field.value = 'texte';
const link = place(document.createElement('a'), 200);
link.href = 'https://api.zorvik.example/v1/app/me';
link.textContent = 'lien';
const picture = place(document.createElement('img'), 300);
picture.src = 'zorvik-bee-mark.svg';
picture.style.height = '64px';
field.focus();
return true;"""


def files_outside_storage(home):
    """Every file under the home folder but the program's own storage and
    the caches of the libraries it runs on."""
    found = set()
    for parent, folders, names in os.walk(home):
        if parent == home:
            folders[:] = [f for f in folders if f not in ("data", "cache", "config")]
        found.update(os.path.join(parent, n) for n in names)
    return found


def page_guards(checks):
    """Context menu, permissions, drag and drop, and a web view that is not
    the window "main"; none of them switches the native features off."""
    shell = TestShell()
    try:
        shell.wait_loaded()
        shell.eval(PAGE_FIXTURE)
        # Two frames drawn: the fixture is laid out where the clicks land.
        shell.eval("return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
        for where, x, y, items in [("blank page", 600, 500, []), ("link", 110, 205, []),
                                   ("picture", 130, 330, []), ("text field", 150, 110, EDITING_ITEMS)]:
            # A menu that must show is waited for as long as anything the scenario started; one
            # that must not is given 1.5 s to show.
            menu = shell.call("context_menu", x=x, y=y, wait_ms=int(WAIT * 1000) if items else 1500)
            checks.equal(menu, {"shown": bool(items), "items": items}, f"context menu over the {where}")

        denied = shell.eval("""
            const outcome = p => p.then(v => 'granted: ' + v, e => 'denied');
            const position = new Promise((resolve, reject) =>
              navigator.geolocation.getCurrentPosition(resolve, reject, {timeout: 1000}));
            const media = navigator.mediaDevices && navigator.mediaDevices.getUserMedia
              ? navigator.mediaDevices.getUserMedia({audio: true, video: true}) : Promise.reject('absent');
            const notification = typeof Notification === 'undefined' ? Promise.resolve('denied')
              : Notification.requestPermission();
            const lock = document.body.requestPointerLock ? new Promise((resolve, reject) => {
                document.addEventListener('pointerlockchange', () => resolve('locked'), {once: true});
                document.addEventListener('pointerlockerror', () => reject('refused'), {once: true});
                document.body.requestPointerLock();
                setTimeout(() => reject("no answer"), 1000);
              }) : Promise.reject('absent');
            const states = await Promise.all(['geolocation', 'notifications', 'camera', 'microphone'].map(
              name => navigator.permissions.query({name}).then(s => s.state, () => 'unsupported')));
            return {position: await outcome(position), media: await outcome(media),
                    notification: await notification, lock: await outcome(lock), states};""", timeout=20)
        states = denied.pop("states")
        checks.equal(denied, {"position": "denied", "media": "denied", "notification": "denied", "lock": "denied"},
                     "permission requests are refused")
        checks.check("granted" not in states and states[:2] == ["denied", "denied"],
                     f"and the page hears so when it asks: {states}")

        # A page handler that stops the drop on its way cannot keep the
        # default action (a navigation to the dropped file) from being prevented.
        drop = shell.eval("""
            const zone = document.createElement('div');
            document.body.appendChild(zone);
            const stop = e => e.stopPropagation();
            document.addEventListener('drop', stop, true);
            document.addEventListener('dragover', stop, true);
            let reached = 0;
            zone.addEventListener('drop', () => reached++);
            const fire = type => {
              const event = new DragEvent(type, {bubbles: true, cancelable: true});
              zone.dispatchEvent(event);
              return event.defaultPrevented;
            };
            const result = {drop: fire('drop'), dragover: fire('dragover')};
            document.removeEventListener('drop', stop, true);
            document.removeEventListener('dragover', stop, true);
            result.zoneStillHears = (fire('drop'), reached === 1);
            return result;""")
        checks.equal(drop, {"drop": True, "dragover": True, "zoneStillHears": True},
                     "drops are kept from navigating, whatever the page stops")

        # A web view of the same web context that is not the window "main" is
        # not served the page.
        shell.call("foreign_view", url="zorvk://localhost/")
        wait_until(lambda: shell.state()["foreign"].get("finished"), "the other web view to finish loading")
        foreign = shell.state()["foreign"]
        checks.check("failed" in foreign and foreign.get("title") != "ZORVIK",
                     f"another web view is not served the page: {foreign}")

        checks.equal(shell.state()["http_active"], 1, "the native features stay on")
        checks.equal(shell.invoke("cancel_zorvik_http", {"requestId": REQUEST_ID}), {"ok": True, "value": None},
                     "a gated command still works")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def downloads(checks):
    """Nothing is ever saved: neither a download that WebKit's own menu items
    would start nor one the page starts (which, being a navigation, also
    switches the native features off)."""
    shell = TestShell()
    try:
        shell.wait_loaded()
        before = files_outside_storage(shell.home)
        shell.call("download", url="data:text/plain,saved")
        try:
            wait_until(lambda: [d for d in shell.state()["downloads"] if d["failed"]],
                       "the web view's download to start and fail")
        except ShellError as error:
            print(error, flush=True)
        started = shell.state()["downloads"]
        checks.equal(len(started), 1, "the web view's download started")
        checks.check(all(d["failed"] and not d.get("destination") for d in started),
                     f"and was cancelled before choosing a file: {started}")
        shell.eval("""
            const a = document.createElement('a');
            a.href = URL.createObjectURL(new Blob(['saved'], {type: 'application/octet-stream'}));
            a.download = 'x.txt';
            document.body.appendChild(a);
            a.click();
            return true;""")
        time.sleep(1.5)
        checks.equal(sorted(files_outside_storage(shell.home) - before), [], "no file was saved")
        state = shell.state()
        checks.check(all(d["failed"] and not d.get("destination") for d in state["downloads"]),
                     "no download chose a file")
        checks.equal(state["http_closed"], 1, "the page's download, a navigation, was refused as one")
    finally:
        checks.equal(shell.quit(), 0, "normal end")


def private_folders(checks):
    """The page's data and cache folders are the user's alone, even when they
    existed before; an inspector server asked for by the environment never opens."""
    home = TestShell.new_home()
    for folder in ("data", "cache"):
        os.makedirs(os.path.join(home, folder, "zorvik"), mode=0o755, exist_ok=True)
        os.chmod(os.path.join(home, folder, "zorvik"), 0o755)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    address = f"127.0.0.1:{port}"
    shell = TestShell(home=home, env={"WEBKIT_INSPECTOR_HTTP_SERVER": address,
                                      "WEBKIT_INSPECTOR_SERVER": address})
    try:
        shell.wait_loaded()
        for folder in ("data", "cache"):
            mode = stat.S_IMODE(os.stat(os.path.join(home, folder, "zorvik")).st_mode)
            checks.equal(oct(mode), oct(0o700), f"{folder} folder mode")
        with socket.socket() as client:
            client.settimeout(1)
            listening = client.connect_ex(("127.0.0.1", port)) == 0
        checks.check(not listening, "no inspector server listens")
        environments = []
        for pid in descendants(shell.proc.pid)[1:]:
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environments.append(f.read())
            except OSError:
                pass
        checks.check(environments and not any(b"WEBKIT_INSPECTOR" in e for e in environments),
                     "WebKit's processes never see the inspector variables")
    finally:
        checks.equal(shell.quit(), 0, "normal end")
    # Made afresh (with the XDG folders above them) they are private too.
    fresh = TestShell.new_home()
    second = TestShell(home=fresh)
    try:
        second.wait_loaded()
        for folder in ("data", "cache"):
            mode = stat.S_IMODE(os.stat(os.path.join(fresh, folder, "zorvik")).st_mode)
            checks.equal(oct(mode), oct(0o700), f"new {folder} folder mode")
    finally:
        checks.equal(second.quit(), 0, "normal end of the second run")


def web_process_crash(checks):
    """The page's web process dies: the bridges close, and the program ends
    with a message and a failure status instead of a blank window."""
    shell = TestShell()
    shell.wait_loaded()
    victims = [pid for pid in descendants(shell.proc.pid) if TestShell.process_name(pid).startswith("WebKitWebProces")]
    checks.check(len(victims) >= 1, f"the page's web process runs: {victims}")
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    # The person is told in the window, and the program waits until they have read it.
    try:
        alert = wait_until(lambda: shell.call("alert"), "the message in the window")
    except ShellError as error:
        alert = {"missing": str(error)}
    checks.equal(alert, {"title": "La page de ZORVIK s’est arrêtée",
                         "text": "Votre travail enregistré sur cet ordinateur est conservé. "
                                 "ZORVIK va se fermer ; relancez-le pour le retrouver.",
                         "button": "OK", "modal": True, "over_main": True},
                 "the message over the main window")
    checks.equal(shell.proc.poll(), None, "the program waits while the message shows")
    if "missing" not in alert:
        shell.send("alert", action="press")
    try:
        status = shell.proc.wait(timeout=WAIT)
    except Exception:  # noqa: BLE001 - a hang is the failure reported below
        status = None
    checks.check(status not in (None, 0), f"the program ended with a failure status: {status}")
    events = shell.events()
    checks.check({"event": "exit", "http_closed": 1} in events,
                 f"after closing every bridge: {events} {status} {''.join(shell.stderr[-5:])!r}")
    shell.quit()
    checks.check(any("moteur de la page a cessé de fonctionner" in line for line in shell.stderr),
                 f"and said why: {''.join(shell.stderr[-5:])!r}")


SCENARIOS = {
    "page-guards": page_guards,
    "downloads": downloads,
    "private-folders": private_folders,
    "web-process-crash": web_process_crash,
}


def main():
    name = sys.argv[1]
    checks = Checks(f"shell guards {name}")
    SCENARIOS[name](checks)
    checks.finish()


main()
