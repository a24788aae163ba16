"""The page-side measures of the window walk (test_web_layout.py), installed
once in the page as `window.__walk`:

- `audit()`: what is wrong with the window as it is drawn: an element that
  scrolls sideways, a visible control outside the window or cut by a box that
  clips it (its text included), a floating message over a visible control or
  its focus ring, a field whose placeholder is cut;
- `place(name)`: where the visible control of that accessible name is;
- `press(name)`: presses it as a click does;
- `settle()`: waits until the page has painted and its finite moves ended;
- `inView(selector)`: whether that element's top shows in its scrolling box;
- `answers()`: what keeps the open window's answer buttons out of sight
  without scrolling, and a window that scrolls its content while part of the
  page's height lies unused below it;
- `invitation()`: the sibling application's invitation's controls that do
  not show whole inside the window;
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
  comes under the pointer's point (a control that appears there, or one that
  moves there), how far what was under it moves within its page (scrolling
  aside); then, once the press's work is done, what it made appear that lies
  out of view, and whether the focus was left on the page's body.
"""

INSTALL = r"""
window.__walk = (() => {
  const CONTROLS = 'button, input:not([type=hidden]):not([type=file]), select, textarea, summary, a[href]';
  // The buttons that answer a window: its row of actions.
  const ANSWERS = '.modal__actions button';
  // What comes over the desktop by itself, and must keep clear of what the person is using.
  const COMERS = '.tessil-invitation';
  // How much of the page's height a window that scrolls may leave unused below it.
  const UNUSED = 48;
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
  const open = () => document.querySelector('dialog[open]');
  // The controls a person can reach: those of the open window, else the page's.
  const controls = () =>
    [...(open() ?? document).querySelectorAll(CONTROLS)].filter((e) => shown(e) && !e.classList.contains('skip-link'));

  // The part of a box left to see once its clipping boxes and the window cut it.
  const seen = (e) => {
    const r = e.getBoundingClientRect();
    const box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (const a of ancestors(e)) {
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
    for (const a of ancestors(e)) {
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
  const controlAt = ([x, y]) => {
    const c = document.elementFromPoint(x, y)?.closest(CONTROLS) ?? null;
    return c !== null && shown(c) ? c : null;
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
  const everyShown = () => new Set([...document.body.querySelectorAll('*')].filter(shown));
  const startWatch = (point) => {
    const w = {
      point, started: performance.now(), found: new Map(), shownBefore: everyShown(),
      controls: new Map([...document.querySelectorAll(CONTROLS)].filter(shown).map((c) => [c, { name: name(c), box: boxOf(c) }])),
      under: point === null ? null : controlAt(point),
      // The entries being worked on (a dossier shown, an item chosen), where they were.
      chosen: new Map([...document.querySelectorAll('[aria-pressed="true"], [aria-current="page"]')].filter(shown).map((c) => [c, boxOf(c)])),
    };
    w.underPlace = w.under === null ? null : placeInPage(w.under);
    if (point === null) return w;
    w.underName = w.under === null ? null : name(w.under);
    const note = (key, text) => {
      if (!w.found.has(key)) w.found.set(key, `${text} (${Math.round(performance.now() - w.started)} ms after the press)`);
    };
    const look = () => {
      if (watching !== w) return;
      const c = controlAt(point);
      if (c !== null && c !== w.under) {
        const before = w.controls.get(c);
        const box = boxOf(c);
        // The same control drawn again where it was (its element made anew) is no newcomer.
        const same = [...w.controls.values()].some((k) => k.name === name(c) && near(k.box, box, 1));
        const where = `at ${point.join(', ')}, its box ${box.join(', ')}`;
        if (before === undefined && !same) note(`came:${name(c)}`, `“${name(c)}” appeared under the pointer ${where}`);
        else if (before !== undefined && !near(before.box, box, 1)) note(`moved:${name(c)}`, `“${name(c)}” moved under the pointer ${where}`);
      }
      if (w.under !== null && w.under.isConnected && shown(w.under)) {
        const now = placeInPage(w.under);
        const by = Math.max(...now.map((v, i) => Math.abs(v - w.underPlace[i])));
        if (by > MOVE) note(`shifted:${w.underName}`, `“${w.underName}”, under the pointer, moved ${Math.round(by)} px in its page`);
      }
      if (performance.now() - w.started < WATCH_MS) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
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
  const endWatch = (w) => {
    const faults = [...w.found.values()];
    // What the press made appear: the new elements whose parent was there before; of the new
    // elements side by side, the first one (a list that came is in view when its start is).
    const added = [...everyShown()].filter((e) => !w.shownBefore.has(e));
    const fresh = new Set(added);
    const groups = new Map();
    for (const e of added) {
      if (fresh.has(e.parentElement) || e.closest(COMERS) !== null) continue;
      const r = e.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      const first = groups.get(e.parentElement);
      if (first === undefined || r.top < first.getBoundingClientRect().top) groups.set(e.parentElement, e);
    }
    for (const [parent, e] of groups) {
      const v = topInView(e);
      // Entries come into a list already there: some of them in view show that they came. Those
      // that come above the entry being worked on, which keeps its place in view, are put where
      // they move nothing: the list shows them as it is scrolled up.
      const siblings = w.shownBefore.has(parent) ? added.filter((a) => a.parentElement === parent) : [];
      const keptUnder = siblings.length > 0 && [...w.chosen].some(([c, box]) => parent.contains(c) && !siblings.some((a) => a.contains(c))
        && topInView(c).ok && near(boxOf(c), box, 1) && siblings.every((a) => a.getBoundingClientRect().bottom <= c.getBoundingClientRect().top + 1));
      if (!v.ok && !keptUnder && !siblings.some((a) => topInView(a).ok)) {
        const r = e.getBoundingClientRect();
        faults.push(`what it brought, ${describe(e)} “${text(e).slice(0, 40)}”, lies out of view (its top at ${Math.round(r.top)},`
          + ` seen ${v.seen[0]}..${v.seen[1]})`);
      }
    }
    const f = document.activeElement;
    if (f === null || f === document.body || f === document.documentElement) faults.push('the focus was left on the page’s body');
    else if (!shown(f)) faults.push(`the focus was left on ${describe(f)}, which does not show`);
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
