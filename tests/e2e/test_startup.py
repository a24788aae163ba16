"""The program starts: a dark 1100 x 780 window on the entry page, served
under the content security policy, with the command channel working and
refusing what it must."""

import time

from harness import Checks, REQUEST_ID, ShellError, TestShell, wait_until

checks = Checks("startup")
shell = TestShell()
try:
    shell.wait_loaded()
    state = shell.state()
    main = state["windows"][0]
    checks.equal(main["label"], "main", "window label")
    checks.equal(main["visible"], True, "window shown")
    checks.equal(main["size"], [1100, 780], "window content size")
    checks.equal(main["webview_size"], [1100, 780], "web view fills the window under the title bar")
    checks.equal(main["title"], "ZORVIK", "window title")
    # GTK allocates an empty widget one pixel at least; a themed title bar takes ~46.
    checks.check(0 <= main["title_bar_height"] <= 1,
                 f"no title bar above the content, the page runs under it ({main['title_bar_height']} px)")
    checks.equal(main["uri"], "zorvk://localhost/", "page address")
    first = state["first_map"]
    checks.check(first["seen"], "the window was mapped")
    checks.equal(first["webview_background"], "#0D0E10FF", "web view background when first shown")
    checks.equal(first["dark"], True, "dark theme when first shown")
    checks.equal(first["size"], [1100, 780], "size when first shown")
    checks.equal(state["http_active"], 1, "native HTTP registry active after the first load")

    page = shell.eval("""
        return {
          inner: [innerWidth, innerHeight],
          background: getComputedStyle(document.documentElement).backgroundColor,
          lang: document.documentElement.lang,
          title: document.title,
          styleNonce: document.querySelector('head > style').nonce,
          root: !!document.getElementById('root'),
          internals: typeof window.__ZORVIK_INTERNALS__,
          invoke: typeof window.__ZORVIK__.invoke,
        };""")
    checks.equal(page["inner"], [1100, 780], "page viewport")
    checks.equal(page["background"], "rgb(13, 14, 16)", "page background from the inline style")
    checks.equal(page["lang"], "fr", "page language")
    checks.equal(page["title"], "ZORVIK", "page title")
    checks.check(page["styleNonce"].isdigit() and 1 <= len(page["styleNonce"]) <= 20, "style nonce is a decimal u64")
    checks.check(page["root"], "root element present")
    checks.equal(page["internals"], "object", "internals marker object")
    checks.equal(page["invoke"], "function", "command object with invoke")

    # The header policy is in force (the meta policy alone would allow inline
    # styles): a style element written at run time is refused, and the
    # violation report carries the header's policy with this load's nonce.
    policy = shell.eval("""
        return await new Promise(resolve => {
          document.addEventListener('securitypolicyviolation', e => resolve({
            directive: e.effectiveDirective, policy: e.originalPolicy}), {once: true});
          const s = document.createElement('style');
          s.textContent = 'body{color:red}';
          document.head.appendChild(s);
          setTimeout(() => resolve(null), 3000);
        });""")
    checks.check(policy is not None, "a runtime style element is refused")
    if policy:
        text = policy["policy"]
        checks.check("connect-src 'none'" in text and "frame-src 'none'" in text, "header policy: " + text)
        checks.check(f"'nonce-{page['styleNonce']}'" in text, "the policy's style nonce matches the style element")
        checks.check(text.count("'sha256-") >= 3, "script hashes of the injected scripts")

    fetches = shell.eval("""
        const attempt = url => fetch(url).then(() => 'allowed', () => 'blocked');
        return [await attempt('zorvk://localhost/index.html'), await attempt('https://api.zorvik.example/v1/app/me')];""")
    checks.equal(fetches, ["blocked", "blocked"], "fetch from the page")

    apis = shell.eval("""
        return [typeof crypto.subtle.encrypt, typeof crypto.randomUUID(), typeof indexedDB.open,
                typeof navigator.locks.request, isSecureContext];""")
    checks.equal(apis, ["function", "string", "function", "function", True], "secure-context APIs")
    db = shell.eval("""
        return await new Promise((resolve) => {
          const r = indexedDB.open('zorvik.e2e', 1);
          r.onupgradeneeded = () => r.result.createObjectStore('s');
          r.onsuccess = () => resolve('opened');
          r.onerror = () => resolve('failed');
        });""")
    checks.equal(db, "opened", "IndexedDB opens")

    # Round trips through the channel.
    checks.equal(shell.invoke("plugin:window|start_dragging"), {"ok": True, "value": None}, "window drag command")
    refused = shell.invoke("plugin:window|close")
    checks.check(not refused["ok"] and "plugin:window|close" in refused["error"], f"shell command refused: {refused}")
    refused = shell.invoke("plugin:window|internal_toggle_maximize")
    checks.check(not refused["ok"], "maximise toggle refused")
    misspelt = shell.invoke("request_zorvik_ap", {"input": {}})
    checks.check(not misspelt["ok"] and "request_zorvik_ap" in misspelt["error"], f"misspelt command: {misspelt}")
    decoded = shell.invoke("zorvik_local_data_key", {"create": "true"})
    checks.check(not decoded["ok"] and "create" in decoded["error"] and "zorvik_local_data_key" in decoded["error"],
                 f"create as a string: {decoded}")
    missing = shell.invoke("cancel_zorvik_http", {})
    checks.check(not missing["ok"] and "requestId" in missing["error"], f"missing key: {missing}")
    expires = shell.invoke("open_zorvik_citation", {"url": "x", "requestId": REQUEST_ID, "expiresAt": 1.5})
    checks.check(not expires["ok"] and "expiresAt" in expires["error"], f"fractional expiresAt: {expires}")

    # Malformed messages straight into the channel: refused, never a crash.
    malformed = shell.eval("""
        const post = m => window.webkit.messageHandlers.zorvik.postMessage(m)
            .then(() => 'resolved', e => 'rejected');
        return [await post(123), await post('not json'), await post('[1,2]'), await post('{"cmd":5}'),
                await post('{"cmd":"cancel_zorvik_http","args":{},"cmd":"x"}'),
                await post('{"cmd":"cancel_zorvik_http","args":[]}'),
                await post('x'.repeat(70 * 1024 * 1024)),
                await post('[' .repeat(100000))];""", timeout=60)
    checks.equal(malformed, ["rejected"] * 8, "malformed messages")
    alive = shell.invoke("plugin:window|start_dragging")
    checks.equal(alive, {"ok": True, "value": None}, "channel still works after malformed messages")

    # The window cannot be made smaller than 360 x 520.
    shell.call("resize", width=100, height=100)
    time.sleep(0.5)
    width, height = shell.state()["windows"][0]["size"]
    checks.check(width >= 360 and height >= 520, f"minimum size kept: {width} x {height}")
    shell.call("resize", width=900, height=700)
    try:
        wait_until(lambda: shell.state()["windows"][0]["size"] == [900, 700], "the window to take its new size")
    except ShellError as error:
        print(error, flush=True)
    checks.equal(shell.state()["windows"][0]["size"], [900, 700], "the window resizes above its minimum")
finally:
    status = shell.quit()
checks.equal(status, 0, "exit status after a normal end")
checks.finish()
