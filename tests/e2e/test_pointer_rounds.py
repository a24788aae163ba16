"""The production program as a person uses it, with the real pointer, round
after round under the virtual display, whose OpenGL is Mesa's software one:
each round starts the program, opens "Compte et réglages", signs in through
the sign-in window (every other round pressing "Autoriser" on the stand-in's
authorize page, else let in at once, the window opening and closing by
itself) and out again, closes the settings, opens a dossier's PDF and turns
its page, opens the removal's confirmation and cancels it, shows the PDF's
text, shrinks the window to 360 x 520 and back, and quits with Ctrl+Q.
Every round must end with status 0, no web process may die (nor any line
about one in the kernel's log), and no web process of the program draws
through the software GL: no GPU painting thread, no compositor thread, no
rasterizer thread of Mesa's llvmpipe, read from /proc/PID/task/*/comm.
Run by hand beside `stress-ng --cpu 8` with ZORVIK_POINTER_ROUNDS=150, it
is the crash hunt of the software GL.
Usage: test_pointer_rounds.py (ZORVIK_POINTER_ROUNDS rounds, 30 by default)."""

import os
import subprocess
import tempfile
import time

from harness import Checks, control, start_keyring, thread_names, wait_until
from pdf_dossier import PDF_NAME, store_dossier_with_pdf
from pointer import Program

ROUNDS = int(os.environ.get("ZORVIK_POINTER_ROUNDS", "30"))
ENDED_NOTICE = "le moteur de la page a cessé de fonctionner"
SETTINGS = "Compte et réglages : Avocat"
# Threads of a web process that draw through OpenGL: the engine's GPU painting
# threads, its compositor (ThreadedCompositor, its name cut to the kernel's 15
# characters) and the rasterizers of Mesa's llvmpipe.
GL_THREADS = ("SkiaGPUWorker", "eadedCompositor", "llvmpipe-")


def draws_through_gl(name):
    return name.startswith(GL_THREADS)

def kernel_faults(before):
    """The kernel's lines about a fault in a process of the engine since BEFORE lines."""
    run = subprocess.run(["dmesg"], capture_output=True, text=True)
    lines = run.stdout.splitlines() if run.returncode == 0 else []
    return len(lines), [line for line in lines[before:]
                        if any(word in line for word in ("WebKit", "Skia", "swrast", "llvmpipe", "eadedCompositor"))]


def one_round(program, authorize_page):
    """The person's round; answers the names of the threads of the program's web processes,
    read while the sign-in window shows the authorize page and while the PDF page shows. With
    AUTHORIZE_PAGE the person presses "Autoriser" in the sign-in window, else the service lets
    them in at once and the window opens and closes by itself."""
    program.wait_for("the desktop", role="push button", name=SETTINGS)
    program.click("push button", SETTINGS)
    program.click("push button", "Se connecter", what="the settings window offers to sign in")
    threads = []
    if authorize_page:
        program.wait_for("the sign-in window's authorize page", role="link", name="Autoriser", window="Connexion")
        # The page's and the sign-in window's web processes.
        threads += [name for pid in program.web_processes() for name in thread_names(pid)]
        program.click("link", "Autoriser", window="Connexion", what="the sign-in window shows the authorize page")
    program.click("push button", "Se déconnecter", what="signed in, the settings offer to sign out")
    program.wait_for("signed out", role="push button", name="Se connecter")
    program.key("Escape")
    wait_until(lambda: not program.find("push button", "Se connecter"), "the settings window to close")

    dossier = program.wait_for("the dossier in the sidebar", role="toggle button", contains="Dossier 1")
    program.click("toggle button", dossier.name)
    document = program.wait_for("the PDF in the dossier", role="toggle button", contains=PDF_NAME)
    program.click("toggle button", document.name)
    page = program.wait_for("the PDF's first page", role="image", name="Page 1 du document PDF")
    program.scroll_to("push button", "Page suivante", over=page)
    program.click("push button", "Page suivante")
    page = program.wait_for("the PDF's second page", role="image", name="Page 2 du document PDF")
    threads += [name for pid in program.web_processes() for name in thread_names(pid)]
    # The removal's confirmation comes and goes; the piece stays.
    program.scroll_to("push button", "Retirer la pièce", over=page, up=True)
    program.click("push button", "Retirer la pièce")
    program.wait_for("the removal's confirmation", role="panel", name="Retirer cette pièce du dossier ?")
    program.click("push button", "Annuler")
    wait_until(lambda: not program.find("panel", "Retirer cette pièce du dossier ?"), "the confirmation to go")
    # The PDF's text in place of its pages, resized with the window below.
    program.click("push button", "Texte", what="the PDF offers its text")
    program.wait_for("the PDF's text shown", role="push button", name="Aperçu")
    wait_until(lambda: not program.find("image", "Page 2 du document PDF"), "the PDF's page to give way to its text")
    threads += [name for pid in program.web_processes() for name in thread_names(pid)]

    frame = program.frame_size()
    before = program.page()[2:]
    for outer, inner in (((360, 520), (360, 520)), (frame, before)):
        program.resize(outer, inner)
        time.sleep(0.3)
    program.key("ctrl+q")
    return threads


def main():
    checks = Checks("pointer_rounds")
    home = tempfile.mkdtemp(prefix="zorvik-e2e-pointer-")
    start_keyring(home)
    control("POST", "/reset")
    store_dossier_with_pdf(home)

    failed_rounds, deaths, gl_rounds = [], 0, 0
    seen, _ = kernel_faults(0)
    for number in range(1, ROUNDS + 1):
        started = time.monotonic()
        authorize_page = number % 2 == 0
        control("POST", "/sign-in", {"outcome": "page" if authorize_page else "code"})
        program = Program(home)
        problem, threads = None, []
        try:
            threads = one_round(program, authorize_page)
            status = program.wait_end()
            if status != 0:
                problem = f"ended with status {status}"
        except Exception as error:  # noqa: BLE001 -- any step's failure fails the round, the rounds go on
            problem = f"{type(error).__name__}: {error}\n  the windows showed:\n{program.shown()}"
        finally:
            program.kill()
        stderr = program.stderr()
        if not problem and program.sanitizer_report():
            problem = f"a sanitizer report:\n{program.sanitizer_report()}"
        seen, faults = kernel_faults(seen)
        died = ENDED_NOTICE in stderr or bool(faults)
        deaths += died
        gl_threads = sorted({name for name in threads if draws_through_gl(name)})
        gl_rounds += bool(gl_threads)
        if problem or died or gl_threads:
            failed_rounds.append(number)
        print(f"round {number}: {'failed: ' + problem[:3000] if problem else 'ok'}"
              f"{' (a web process died)' if died else ''}"
              f"{f' (threads drawing through GL: {gl_threads})' if gl_threads else ''}, {time.monotonic() - started:.1f} s"
              + "".join(f"\n  kernel: {line}" for line in faults)
              + (f"\n  stderr: {stderr[-600:]}" if problem or died else ""), flush=True)
    print(f"pointer rounds: {ROUNDS} rounds, {len(failed_rounds)} failed {failed_rounds},"
          f" {deaths} with a web process dead, {gl_rounds} with threads drawing through GL", flush=True)
    checks.equal(failed_rounds, [], "rounds that did not end normally")
    checks.equal(deaths, 0, "rounds in which a web process died")
    checks.equal(gl_rounds, 0, f"rounds whose web processes ran threads drawing through the software GL {GL_THREADS}")
    checks.finish()


if __name__ == "__main__":
    main()
