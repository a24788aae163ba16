"""The page-side measures of the window walk (test_web_layout.py), installed
once in the page as `window.__walk`:

- `audit()`: what is wrong with the window as it is drawn: an element that
  scrolls sideways, a visible control outside the window or cut by a box that
  clips it (its text included), a control whose middle a press does not reach
  (a scroll bar drawn over it), a floating message over a visible control or
  its focus ring, a field whose placeholder is cut;
- `place(name)`: where the visible control of that accessible name is;
- `press(name)`: presses it as a click does;
- `settle()`: waits until the page has painted and its finite moves ended;
- `inView(selector)`: whether that element's top shows in its scrolling box;
- `answers()`: what keeps the open window's answer buttons out of sight
  without scrolling, a window that scrolls its content while part of the
  page's height lies unused below it or while it shows less of it than
  `CONTENT_SHARE` of the page's height, and an empty band between its text and
  its answers;
- `invitation()`: the sibling application's invitation's controls that do
  not show whole inside the window;
- `underCard()`: what of the section (a control, a line of text) lies under
  the sibling application's invitation;
- `nextTab()`: the control a Tab reaches from the focus (the focus itself
  when it is on a control of the open step);
- `held()`: the control with the focus and the one under the real pointer
  (seen through the page's pointer events), with their places and whether
  something that comes and goes (`COMERS`) lies over them;
- `pointer()`: where the real pointer was last seen over the page;
- `messagesShare()`: the share of the content area's visible part that the
  desktop's messages take from the section shown (the room their band takes
  from its view, and what of them lies over it); null while none shows;
- `notWhole(wanted)`: those of the controls (by name) or elements (by a
  selector starting with ".") that do not show whole without scrolling;
- `box(selector)`: the place and size of the first such element shown;
- `overflowing(selector)`: the texts of those elements that run past their
  box (cut short, clipped);
- `scrollEnd(selector)`: scrolls the boxes that scroll that element to their
  ends (or back to their starts), and says how far they went;
- `reach(name)`: scrolls the boxes that scroll that control, as little as a
  person does, until it shows whole; answers its place;
- `watch(point)` then `watched()`: from a press at POINT on, each frame, what
  comes under the pointer's point (a control that appears there, one that
  moves there, or one that something lay over and no longer does), how far
  what was under it moves within its page (scrolling aside); then, once the
  press's work is done, what it made appear that shows less of itself than
  the view can hold, and whether the focus was left on the page's body or
  outside the window.
"""

INSTALL = r"""
window.__walk = (() => {
  const CONTROLS = 'button, input:not([type=hidden]):not([type=file]), select, textarea, summary, a[href]';
  // The buttons that answer a window: its row of actions.
  const ANSWERS = '.modal__actions button';
  // What comes over the desktop by itself, and must keep clear of what the person is using.
  const COMERS = '.tessil-invitation';
  // What shows where nothing is chosen (a piece removed): what stays, not what a press brings.
  const RESTS = '.empty-state';
  // How much of the page's height a window that scrolls may leave unused below it, and how
  // high an empty band between a window's text and its answers may be.
  const UNUSED = 48;
  // The least share of the page's height a window that scrolls its content shows of it.
  const CONTENT_SHARE = 0.55;
  let pointerAt = null;
  addEventListener('pointermove', (e) => { pointerAt = [e.clientX, e.clientY]; }, { capture: true, passive: true });
  // A focus ring: 2 px drawn 3 px away from the control.
  const RING = 5;
  const text = (e) => (e.textContent ?? '').trim().replace(/\s+/g, ' ');
  // The accessible name as a person hears it: the label, else the text but what is hidden from it.
  const spoken = (e) => {
    const parts = [];
    const texts = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node !== null; node = texts.nextNode()) {
      const hidden = node.parentElement?.closest('[aria-hidden="true"]');
      if (!hidden || !e.contains(hidden)) parts.push(node.textContent);
    }
    return parts.join('').trim().replace(/\s+/g, ' ');
  };
  const name = (e) => ((e.getAttribute('aria-label') ?? spoken(e)) || e.id || e.getAttribute('placeholder') || e.tagName).slice(0, 70);
  const describe = (e) => `${e.tagName.toLowerCase()}${e.classList.length ? '.' + [...e.classList].join('.') : ''}`;
  const shown = (e) => {
    if (e.closest('[hidden], .visually-hidden') !== null) return false;
    // Inside a closed fold, but its summary: laid out, never drawn.
    for (let fold = e.parentElement?.closest('details:not([open])') ?? null; fold !== null; fold = fold.parentElement?.closest('details:not([open])') ?? null) {
      if (!fold.querySelector(':scope > summary')?.contains(e)) return false;
    }
    const style = getComputedStyle(e);
    if (style.visibility === 'hidden' || style.display === 'none') return false;
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const clipsX = (s) => s.overflowX !== 'visible';
  const clipsY = (s) => s.overflowY !== 'visible';
  const scrollsY = (a, s) => /auto|scroll/.test(s.overflowY) && a.scrollHeight > a.clientHeight + 1;
  const ancestors = (e) => {
    const found = [];
    for (let a = e.parentElement; a !== null && a !== document.body && a !== document.documentElement; a = a.parentElement) found.push(a);
    return found;
  };
  // The boxes that may clip the element: its ancestors, but those above one fixed to the window,
  // which lies over them.
  const clippers = (e) => {
    const found = [];
    for (let a = e; a !== null && a !== document.body && a !== document.documentElement; a = a.parentElement) {
      if (a !== e) found.push(a);
      if (getComputedStyle(a).position === 'fixed') break;
    }
    return found;
  };
  const open = () => document.querySelector('dialog[open]');
  // The controls a person can reach: those of the open window, else the page's.
  const controls = () =>
    [...(open() ?? document).querySelectorAll(CONTROLS)].filter((e) => shown(e) && !e.classList.contains('skip-link'));

  // The part of a box left to see once its clipping boxes and the window cut it.
  const seen = (e) => {
    const r = e.getBoundingClientRect();
    const box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (const a of clippers(e)) {
      const s = getComputedStyle(a);
      const ar = a.getBoundingClientRect();
      if (clipsX(s)) { box.left = Math.max(box.left, ar.left); box.right = Math.min(box.right, ar.right); }
      if (clipsY(s)) { box.top = Math.max(box.top, ar.top); box.bottom = Math.min(box.bottom, ar.bottom); }
    }
    box.left = Math.max(box.left, 0); box.top = Math.max(box.top, 0);
    box.right = Math.min(box.right, innerWidth); box.bottom = Math.min(box.bottom, innerHeight);
    return box.right > box.left && box.bottom > box.top ? box : null;
  };

  // The box of a control's text (none for fields), unless the control shortens it on purpose.
  const textBox = (e) => {
    if (/^(INPUT|SELECT|TEXTAREA)$/.test(e.tagName)) return null;
    if ([e, ...e.querySelectorAll('*')].some((c) => getComputedStyle(c).textOverflow === 'ellipsis')) return null;
    // Texts hidden on purpose inside the control (a label kept for the accessible name) aside.
    const rects = [];
    const texts = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node !== null; node = texts.nextNode()) {
      let hidden = false;
      for (let a = node.parentElement; a !== null && a !== e; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.clipPath !== 'none' || s.overflowX !== 'visible') hidden = true;
      }
      if (hidden) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      rects.push(...[...range.getClientRects()].filter((q) => q.width > 0 && q.height > 0));
    }
    if (rects.length === 0) return null;
    return { left: Math.min(...rects.map((q) => q.left)), right: Math.max(...rects.map((q) => q.right)),
             top: Math.min(...rects.map((q) => q.top)), bottom: Math.max(...rects.map((q) => q.bottom)) };
  };

  const outside = (e) => {
    const faults = [];
    const r = e.getBoundingClientRect();
    if (r.left < -0.5 || r.right > innerWidth + 0.5) faults.push(`outside the window across (${Math.round(r.left)}..${Math.round(r.right)})`);
    let scroller = false;
    for (const a of clippers(e)) {
      const s = getComputedStyle(a);
      const ar = a.getBoundingClientRect();
      if (clipsX(s) && (r.left < ar.left - 0.5 || r.right > ar.right + 0.5)) faults.push(`cut across by ${describe(a)}`);
      if (scroller) continue;
      if (scrollsY(a, s)) scroller = true;
      else if (clipsY(s) && (r.top < ar.top - 0.5 || r.bottom > ar.bottom + 0.5)) faults.push(`cut down by ${describe(a)}`);
    }
    if (!scroller && (r.top < -0.5 || r.bottom > innerHeight + 0.5)) faults.push('outside the window down, where nothing scrolls');
    const t = textBox(e);
    if (t !== null) {
      if (t.left < r.left - 1 || t.right > r.right + 1) faults.push('its text runs out of it');
      const frame = e.closest('.framed');
      const f = frame?.getBoundingClientRect();
      if (f && (t.left < f.left - 1 || t.right > f.right + 1)) faults.push('its text runs out of its frame');
      if (t.left < -0.5 || t.right > innerWidth + 0.5) faults.push('its text runs out of the window');
    }
    return faults;
  };

  // The fields whose placeholder does not show whole (measured in the field's own font),
  // unless the field shows it in an element of its own beside it, wrapped over its lines.
  const measure = document.createElement('canvas').getContext('2d');
  const cutHints = () => controls().filter((e) => e.matches('input') && e.placeholder !== '' && e.value === '').filter((e) => {
    const s = getComputedStyle(e);
    const beside = [...(e.parentElement?.children ?? [])].find((c) => c !== e && text(c) === e.placeholder && shown(c));
    if (beside !== undefined) return beside.scrollWidth > beside.clientWidth + 1;
    measure.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    const room = e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    return measure.measureText(e.placeholder).width > room + 0.5;
  }).map((e) => `the placeholder "${e.placeholder}" of "${name(e)}" is cut`);

  const sideways = () => {
    const found = [];
    const root = document.scrollingElement;
    if (root.scrollWidth > root.clientWidth + 1) found.push(`the page (${root.scrollWidth} > ${root.clientWidth})`);
    for (const e of document.querySelectorAll('body *')) {
      if (!/auto|scroll/.test(getComputedStyle(e).overflowX)) continue;
      if (e.scrollWidth > e.clientWidth + 1 && shown(e)) {
        // The first element inside that runs past its right edge, which says what is too wide.
        const edge = e.getBoundingClientRect().right;
        const past = [...e.querySelectorAll('*')].find((c) => shown(c) && c.getBoundingClientRect().right > edge + 1);
        found.push(`${describe(e)} (${e.scrollWidth} > ${e.clientWidth}${past ? ', past its edge: ' + describe(past) : ''})`);
      }
    }
    return found;
  };

  const covered = () => {
    const found = [];
    const notes = [...document.querySelectorAll('.messages > *')].filter(shown);
    for (const n of notes) {
      const nr = n.getBoundingClientRect();
      for (const c of controls()) {
        if (c.closest('.messages') !== null) continue;
        const v = seen(c);
        if (v === null) continue;
        if (v.left - RING < nr.right && v.right + RING > nr.left && v.top - RING < nr.bottom && v.bottom + RING > nr.top) {
          found.push(`the message "${text(n).slice(0, 50)}" over "${name(c)}"`);
        }
      }
    }
    return found;
  };

  // The controls whose middle, shown, a press does not reach: something of a box that holds
  // them (its scroll bar) is drawn over it. What lies over them on purpose (a message, the
  // invitation, a sticky foot) is not counted here.
  const unreached = () => controls().filter((c) => {
    const r = c.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const v = seen(c);
    if (v === null || x < v.left || x > v.right || y < v.top || y > v.bottom) return false;
    const hit = document.elementFromPoint(x, y);
    return hit !== null && hit !== c && !c.contains(hit) && hit.contains(c);
  }).map((c) => `"${name(c)}" (${describe(c)}): a press at its middle meets ${describe(document.elementFromPoint(
    c.getBoundingClientRect().left + c.getBoundingClientRect().width / 2, c.getBoundingClientRect().top + c.getBoundingClientRect().height / 2))}`);

  const find = (wanted) => controls().find((e) => name(e) === wanted) ?? null;
  const boxOf = (e) => {
    const r = e.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map((x) => Math.round(x));
  };
  // Whether the box is wholly seen: inside the window and every box that clips or scrolls it.
  const whole = (e) => {
    const r = e.getBoundingClientRect();
    const v = seen(e);
    return v !== null && v.left <= r.left + 0.5 && v.top <= r.top + 0.5 && v.right >= r.right - 0.5 && v.bottom >= r.bottom - 0.5;
  };
  const comers = () => [...document.querySelectorAll(COMERS)].filter(shown).map((c) => c.getBoundingClientRect());
  const meets = (box) => comers().some((c) => box.left < c.right && box.right > c.left && box.top < c.bottom && box.bottom > c.top);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  // ---- The watch of a press.
  // How far a person scrolls past a control to press it: it then shows whole, a little in.
  const REACH = 8;
  // How far what lies under the pointer may move within its page as the press's work comes.
  const MOVE = 4;
  // How long a press is watched, at most (the walk stops it at its next step).
  const WATCH_MS = 3000;
  let watching = null;
  // The control under a point that acts when pressed: a field one types into only takes the
  // caret, and meets the hand harmlessly.
  const TYPED = 'input:not([type]), input[type=text], input[type=search], input[type=email], input[type=number], input[type=password], input[type=tel], input[type=url], textarea';
  const acts = (c) => !c.matches(TYPED);
  const controlAt = ([x, y]) => {
    const c = document.elementFromPoint(x, y)?.closest(CONTROLS) ?? null;
    return c !== null && shown(c) && acts(c) ? c : null;
  };
  // Where the element lies in its page: its place in the window with what scrolls it added back.
  const placeInPage = (e) => {
    const r = e.getBoundingClientRect();
    let x = r.left;
    let y = r.top;
    for (const a of ancestors(e)) {
      x += a.scrollLeft;
      y += a.scrollTop;
    }
    return [x, y];
  };
  const near = (a, b, by) => a.every((v, i) => Math.abs(v - b[i]) <= by);
  const contains = ([left, top, width, height], [x, y]) => x >= left && x <= left + width && y >= top && y <= top + height;
  const everyShown = () => new Set([...document.body.querySelectorAll('*')].filter(shown));
  // Each frame as it was painted: after its layout was settled (a window keeping its height
  // as lines pass over its answers does so before the paint), not as a frame's start reads it.
  const nextPainted = (then) => requestAnimationFrame(() => setTimeout(then, 0));
  const startWatch = (point) => {
    const w = {
      point, started: performance.now(), found: new Map(), shownBefore: everyShown(),
      controls: new Map([...document.querySelectorAll(CONTROLS)].filter(shown).map((c) => [c, { name: name(c), box: boxOf(c) }])),
      under: point === null ? null : controlAt(point),
    };
    w.underPlace = w.under === null ? null : placeInPage(w.under);
    w.underBox = w.under === null ? null : boxOf(w.under);
    if (point === null) return w;
    w.underName = w.under === null ? null : name(w.under);
    // A reading between two tasks may catch a layout that the page's resize observers set
    // right before the paint (a window keeping its height as a message comes over its
    // answers): what a person sees is the painted frame. A fault counts when the next reading
    // still finds it, or when the watch ends on it.
    w.suspects = new Map();
    const look = (last = false) => {
      if (!last && watching !== w) return;
      const now = new Map();
      const note = (key, text) => {
        if (!now.has(key)) now.set(key, `${text} (${Math.round(performance.now() - w.started)} ms after the press)`);
      };
      const c = controlAt(point);
      if (c !== null && c !== w.under) {
        const before = w.controls.get(c);
        const box = boxOf(c);
        // The same control drawn again where it was (its element made anew) is no newcomer.
        const same = [...w.controls.values()].some((k) => k.name === name(c) && near(k.box, box, 1));
        const where = `at ${point.join(', ')}, its box ${box.join(', ')}`;
        if (before === undefined && !same) note(`came:${name(c)}`, `“${name(c)}” appeared under the pointer ${where}`);
        else if (before !== undefined && !near(before.box, box, 1)) note(`moved:${name(c)}`, `“${name(c)}” moved under the pointer ${where}`);
        else if (before !== undefined && contains(before.box, point) && !(w.under !== null && (w.under.contains(c) || c.contains(w.under)))) {
          // There at the press, under what lay over it then.
          note(`uncovered:${name(c)}`, `“${name(c)}” came out from under what lay over it, under the pointer ${where}`);
        }
      }
      // Moved within its page (not scrolled aside) and so in the window: kept in its place in the
      // window as what came above it was given room, it did not move for the person.
      if (w.under !== null && w.under.isConnected && shown(w.under)) {
        const place = placeInPage(w.under);
        const by = Math.max(...place.map((v, i) => Math.abs(v - w.underPlace[i])));
        if (by > MOVE && !near(boxOf(w.under).slice(0, 2), w.underBox.slice(0, 2), MOVE)) {
          note(`shifted:${w.underName}`, `“${w.underName}”, under the pointer, moved ${Math.round(by)} px in its page`);
        }
      }
      for (const key of now.keys()) {
        const first = w.suspects.get(key);
        if (first !== undefined && !w.found.has(key)) w.found.set(key, first);
      }
      w.suspects = new Map([...now].map(([key, text]) => [key, w.suspects.get(key) ?? text]));
      if (!last && performance.now() - w.started < WATCH_MS) nextPainted(() => look());
    };
    w.lookLast = () => look(true);
    nextPainted(() => look());
    return w;
  };
  // Whether the first lines of the element show inside the boxes that clip it and the window.
  const topInView = (e) => {
    const r = e.getBoundingClientRect();
    let top = 0;
    let bottom = innerHeight;
    for (const a of ancestors(e)) {
      if (!clipsY(getComputedStyle(a))) continue;
      const ar = a.getBoundingClientRect();
      top = Math.max(top, ar.top);
      bottom = Math.min(bottom, ar.bottom);
    }
    return { seen: [Math.round(top), Math.round(bottom)], ok: r.top >= top - 1 && r.top + Math.min(r.height, 40) <= bottom + 1 };
  };
  // How much of what a press brought shows as against what the view can hold of it: the
  // whole of it, or at least half the view's height, from its top.
  const SHOWN_SLACK = 16;
  // Taller than the view, filling it does as well, its top scrolled a little aside.
  const shownEnough = (boxes, view) => {
    const top = Math.min(...boxes.map((r) => r.top));
    const bottom = Math.max(...boxes.map((r) => r.bottom));
    const shown = Math.max(0, Math.min(bottom, view.seen[1]) - Math.max(top, view.seen[0]));
    const room = view.seen[1] - view.seen[0];
    const wanted = Math.min(bottom - top, room / 2);
    const ok = (top >= view.seen[0] - 1 && shown >= wanted - SHOWN_SLACK) || (bottom - top > room && shown >= room - SHOWN_SLACK);
    return { shown: Math.round(shown), wanted: Math.round(wanted), ok };
  };
  const endWatch = (w) => {
    // The press's last reading: what is still found now counts.
    if (w.lookLast !== undefined) w.lookLast();
    const faults = [...w.found.values()];
    // What the press made appear: the new elements whose parent was there before; of the new
    // elements side by side, the first one (a list that came is in view when its start is).
    // Of them, a control drawn again as it was (its element made anew, gone a while and back)
    // is no newcomer.
    const again = (e) => e.matches(CONTROLS) && [...w.controls.values()].some((k) => k.name === name(e) && near(k.box, boxOf(e), 1));
    const added = [...everyShown()].filter((e) => !w.shownBefore.has(e) && !again(e));
    const fresh = new Set(added);
    const groups = new Map();
    for (const e of added) {
      if (fresh.has(e.parentElement) || e.closest(COMERS) !== null || e.matches(RESTS)) continue;
      const r = e.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      const first = groups.get(e.parentElement);
      if (first === undefined || r.top < first.getBoundingClientRect().top) groups.set(e.parentElement, e);
    }
    for (const [parent, e] of groups) {
      // Entries that come into a list together are seen together: the first of them from its
      // top, and as many of them as the view can hold.
      const siblings = added.filter((a) => a.parentElement === parent && a.closest(COMERS) === null);
      const boxes = siblings.map((a) => a.getBoundingClientRect()).filter((r) => r.width >= 1 && r.height >= 1);
      const v = shownEnough(boxes, topInView(e));
      // Entries that came above the control pressed, in the box that scrolls both, while it
      // kept its place in the window under the pointer: showing them would have moved it.
      const nearestBox = (x) => ancestors(x).find((a) => scrollsY(a, getComputedStyle(a))) ?? null;
      const under = w.under;
      const keptAbove = under !== null && under.isConnected && shown(under) && near(boxOf(under), w.underBox, 1)
        && nearestBox(e) === nearestBox(under) && boxes.every((r) => r.bottom <= under.getBoundingClientRect().top + 1);
      if (!v.ok && !keptAbove) {
        const r = e.getBoundingClientRect();
        faults.push(`what it brought, ${describe(e)} “${text(e).slice(0, 40)}”${siblings.length > 1 ? ` and ${siblings.length - 1} more` : ''},`
          + ` shows ${v.shown} px of the ${v.wanted} px the view holds of it (its top at ${Math.round(r.top)}, seen ${topInView(e).seen.join('..')})`);
      }
    }
    const f = document.activeElement;
    const fv = f === null ? null : seen(f);
    if (f === null || f === document.body || f === document.documentElement) faults.push('the focus was left on the page’s body');
    else if (!shown(f)) faults.push(`the focus was left on ${describe(f)}, which does not show`);
    else if (fv === null || (!topInView(f).ok && fv.bottom - fv.top < 24)) {
      faults.push(`the focus was left on “${name(f)}” (${describe(f)}), outside the window (its top at ${Math.round(f.getBoundingClientRect().top)})`);
    }
    return { under: w.underName, faults };
  };

  return {
    name,
    async settle() {
      await frames();
      const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
      await Promise.all(finite.map((a) => a.finished.catch(() => {})));
      await frames();
      return true;
    },
    audit() {
      return [
        ...sideways().map((s) => `scrolls sideways: ${s}`),
        ...controls().flatMap((c) => outside(c).map((f) => `"${name(c)}" (${describe(c)}): ${f}`)),
        ...unreached(),
        ...covered(),
        ...cutHints(),
      ];
    },
    place(wanted) {
      const e = find(wanted);
      if (e === null) return null;
      const r = e.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height].map((x) => Math.round(x));
    },
    press(wanted) {
      const e = find(wanted);
      if (e === null || e.disabled) return false;
      e.click();
      return true;
    },
    // Where the control is in its page (its place in the window with what scrolls it added back).
    pagePlace(wanted) {
      const e = find(wanted);
      return e === null ? null : placeInPage(e).map(Math.round);
    },
    enabled(wanted) {
      const e = find(wanted);
      return e !== null && !e.disabled;
    },
    // What a click at the centre of the box `at` would press now: the name of the enabled control there.
    under(at) {
      const there = document.elementFromPoint(at[0] + at[2] / 2, at[1] + at[3] / 2);
      const c = there?.closest(CONTROLS.replace(', summary', ', summary, label'));
      return c && !c.disabled ? name(c) : null;
    },
    answers() {
      const dialog = open();
      if (dialog === null) return ['no window is open'];
      const faults = [];
      const buttons = [...dialog.querySelectorAll(ANSWERS)].filter(shown);
      if (buttons.length === 0) faults.push('the window shows no answer button');
      for (const b of buttons) {
        if (whole(b)) continue;
        const r = b.getBoundingClientRect();
        const v = seen(b);
        faults.push(`"${name(b)}" does not show whole without scrolling (at ${Math.round(r.top)}..${Math.round(r.bottom)},`
          + ` seen ${v === null ? 'nowhere' : Math.round(v.top) + '..' + Math.round(v.bottom)})`);
      }
      const scrolls = [...dialog.querySelectorAll('*')].some((e) => e.tagName !== 'TEXTAREA' && shown(e) && scrollsY(e, getComputedStyle(e)));
      const unused = innerHeight - dialog.getBoundingClientRect().bottom;
      if (scrolls && unused > UNUSED) faults.push(`its content scrolls while ${Math.round(unused)} px of the window lie unused below it`);
      // Unless lines pass over its answers (a refusal, a message), which take their room from it.
      const body = dialog.querySelector('.modal__body');
      const passing = dialog.querySelector('.modal__passing');
      const lines = passing !== null && passing.getBoundingClientRect().height > 4;
      if (body !== null && !lines && scrollsY(body, getComputedStyle(body)) && body.clientHeight < CONTENT_SHARE * innerHeight) {
        faults.push(`it shows ${body.clientHeight} px of its content at a time, less than ${Math.round(CONTENT_SHARE * 100)} % of the page's height`);
      }
      // Between what it says (its text and controls above the answers, as far as they show) and its answers.
      const actions = dialog.querySelector('.modal__actions');
      const above = [...dialog.querySelectorAll('.modal__body *, .modal__passing *')].filter((e) => shown(e)
        && (e.matches(CONTROLS) || [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '')));
      const ends = above.map(seen).filter((v) => v !== null).map((v) => v.bottom);
      if (actions !== null && ends.length > 0) {
        const band = actions.getBoundingClientRect().top - Math.max(...ends);
        if (band > UNUSED) faults.push(`an empty band of ${Math.round(band)} px lies between its text and its answers`);
      }
      return faults;
    },
    invitation() {
      const card = [...document.querySelectorAll('.tessil-invitation')].find(shown);
      if (card === undefined) return ['no invitation shows'];
      return [...card.querySelectorAll(CONTROLS)].filter(shown).filter((c) => !whole(c)).map((c) => {
        const r = c.getBoundingClientRect();
        return `"${name(c)}" does not show whole in the window (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)} x ${Math.round(r.height)})`;
      });
    },
    underCard() {
      const card = [...document.querySelectorAll('.tessil-invitation')].find(shown);
      const content = document.getElementById('content');
      if (card === undefined || content === null) return [];
      const c = card.getBoundingClientRect();
      const found = [...content.querySelectorAll('*')].filter((e) => !card.contains(e) && e.closest('.messages') === null && shown(e)
        && (e.matches(CONTROLS) || [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '')))
        .filter((e) => {
          const v = seen(e);
          return v !== null && v.left < c.right && v.right > c.left && v.top < c.bottom && v.bottom > c.top;
        });
      return [...new Set(found.map((e) => (e.matches(CONTROLS) ? `“${name(e)}”` : `“${text(e).slice(0, 40)}”`)))];
    },
    nextTab() {
      const f = document.activeElement;
      const root = open() ?? document;
      const stops = [...root.querySelectorAll(CONTROLS + ', [tabindex]')].filter((e) => shown(e) && !e.disabled && e.tabIndex >= 0);
      if (f !== null && stops.includes(f)) return name(f);
      const next = stops.find((e) => f !== null && (f.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
      return next === undefined ? null : name(next);
    },
    pointer() {
      return pointerAt;
    },
    messagesShare() {
      const m = [...document.querySelectorAll('.messages:not(.messages--over-window)')].find(shown);
      const content = document.getElementById('content');
      const view = document.querySelector('.content__view');
      if (m === undefined || content === null || view === null) return null;
      const meet = (a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
                                right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
      const area = (r) => Math.max(0, r.right - r.left) * Math.max(0, r.bottom - r.top);
      const c = meet(content.getBoundingClientRect(), { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
      const v = meet(c, view.getBoundingClientRect());
      const taken = area(c) - area(v) + area(meet(v, m.getBoundingClientRect()));
      return Math.round((100 * taken) / area(c)) / 100;
    },
    notWhole(wanted) {
      return wanted.filter((w) => {
        const e = w.startsWith('.') ? [...document.querySelectorAll(w)].find(shown) : find(w);
        return e === undefined || e === null || !whole(e);
      });
    },
    // The texts of the elements SELECTOR whose text runs past their box (cut short or clipped).
    overflowing(selector) {
      return [...document.querySelectorAll(selector)].filter(shown)
        .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1).map(text);
    },
    box(selector) {
      const e = [...document.querySelectorAll(selector)].find(shown);
      return e === undefined ? null : boxOf(e);
    },
    scrollEnd(selector, back = false) {
      const e = [...document.querySelectorAll(selector)].find(shown);
      let moved = 0;
      for (const a of e === undefined ? [] : ancestors(e)) {
        if (!/auto|scroll/.test(getComputedStyle(a).overflowY)) continue;
        const before = a.scrollTop;
        a.scrollTop = back ? 0 : a.scrollHeight;
        moved += Math.abs(a.scrollTop - before);
      }
      return moved;
    },
    reach(wanted) {
      const e = find(wanted);
      if (e === null) return null;
      for (const a of ancestors(e)) {
        if (!/auto|scroll/.test(getComputedStyle(a).overflowY)) continue;
        const r = e.getBoundingClientRect();
        const ar = a.getBoundingClientRect();
        const top = Math.max(ar.top, 0) + REACH;
        const bottom = Math.min(ar.bottom, innerHeight) - REACH;
        if (r.top < top) a.scrollTop -= top - r.top;
        else if (r.bottom > bottom) a.scrollTop += Math.min(r.bottom - bottom, r.top - top);
      }
      // Still under what its box holds over its edge (a foot held at its bottom): a little further.
      for (let turn = 0; turn < 3; turn += 1) {
        const r = e.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const box = ancestors(e).find((a) => scrollsY(a, getComputedStyle(a)));
        if (hit === null || e.contains(hit) || hit.contains(e) || box === undefined) break;
        const cover = hit.getBoundingClientRect();
        const ar = box.getBoundingClientRect();
        // Held at the box's foot, the control goes above it; held at its head, below it.
        const atFoot = cover.top + cover.bottom > ar.top + ar.bottom;
        box.scrollTop += atFoot ? r.bottom - cover.top + REACH : -(cover.bottom - r.top + REACH);
      }
      return boxOf(e);
    },
    watch(point) {
      watching = startWatch(point);
      return true;
    },
    watched() {
      const w = watching;
      watching = null;
      return w === null ? null : endWatch(w);
    },
    focus(wanted) {
      const e = find(wanted);
      e?.focus();
      return e !== null && document.activeElement === e;
    },
    // The name of the lowest control inside the element SELECTOR that shows whole.
    lowest(selector) {
      const inside = [...document.querySelectorAll(selector)].find(shown);
      const found = controls().filter((c) => inside?.contains(c) && c.closest(COMERS) === null && whole(c));
      found.sort((a, b) => b.getBoundingClientRect().bottom - a.getBoundingClientRect().bottom);
      return found.length === 0 ? null : name(found[0]);
    },
    held() {
      const f = document.activeElement;
      const focus = f !== null && f !== document.body && f.matches(CONTROLS) && shown(f)
        ? { name: name(f), box: boxOf(f), covered: meets(f.getBoundingClientRect()) } : null;
      let pointer = null;
      if (pointerAt !== null) {
        const [x, y] = pointerAt;
        const c = document.elementFromPoint(x, y)?.closest(CONTROLS) ?? null;
        pointer = { at: pointerAt, name: c === null ? null : name(c), box: c === null ? null : boxOf(c),
                    covered: meets({ left: x, right: x + 1, top: y, bottom: y + 1 }) };
      }
      return { focus, pointer };
    },
    // Whether the element's top shows inside the boxes that scroll it and the window.
    inView(selector) {
      const e = [...document.querySelectorAll(selector)].find(shown);
      return e !== undefined && topInView(e).ok;
    },
    // The boxes of texts that must show whole: each line inside the boxes that clip it.
    cut(selector) {
      return [...document.querySelectorAll(selector)].filter(shown).filter((e) => {
        const t = textBox(e) ?? e.getBoundingClientRect();
        return ancestors(e).concat([e]).some((a) => {
          const s = getComputedStyle(a);
          if (scrollsY(a, s)) return false;
          const ar = a.getBoundingClientRect();
          return (clipsY(s) && (t.top < ar.top - 0.5 || t.bottom > ar.bottom + 0.5))
              || (clipsX(s) && (t.left < ar.left - 0.5 || t.right > ar.right + 0.5));
        }) || t.bottom > innerHeight + 0.5;
      }).map(text);
    },
    // The profile labels closer than `margin` px to their hexagon's edge (pointy-topped cells).
    touching(margin) {
      const found = [];
      for (const cell of document.querySelectorAll('.profile-cell')) {
        const c = cell.getBoundingClientRect();
        const label = cell.querySelector('.profile-cell__label');
        const range = document.createRange();
        range.selectNodeContents(label);
        for (const line of range.getClientRects()) {
          for (const y of [line.top, line.bottom]) {
            const fromTop = y - c.top;
            const fromBottom = c.bottom - y;
            const slope = c.height / 4;
            const half = (c.width / 2) * Math.min(1, fromTop / slope, fromBottom / slope);
            const centre = c.left + c.width / 2;
            if (Math.max(centre - line.left, line.right - centre) > half - margin) found.push(text(label));
          }
        }
      }
      return [...new Set(found)];
    },
  };
})();
return true;
"""
