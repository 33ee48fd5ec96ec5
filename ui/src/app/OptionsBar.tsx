// The options bar, the window's second row: the tool's name, the sketch-layer control, the tool's
// options (those that don't fit left out by priority and offered under "More"), the view tabs and
// the zoom choice.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { sketchColours, sketchStore, sketchTools, setSketchDrawing, underTooltip } from '../paint/sketch';
import { CheckBox, Segmented, Slider } from '../panels/controls';
import { documentStore, type View } from '../store/document';
import { formatCount } from '../store/counts';
import { macNaming } from '../store/keys';
import { toolStore } from '../toolstate/tool_store';
import { collapseBar, type BarItem } from '../tools/option_collapse';
import { PopoverButton } from '../tools/option_controls';
import { toolDef } from '../tools/registry';
import { zoomLabel, zoomSteps } from '../views/geometry';

const crtHint = 'The wheel zooms the tube at the pointer, dragging pans, a double-click or Ctrl+0 fits it';
const sketchToggleTooltip =
  'Draw on sketch layer (S): construction lines and rough sketches in a free color, over or under the picture. They are saved with the project and never exported or sent to a C64.';

const viewTabs: { value: View; label: string; tooltip: string }[] = [
  { value: 'result', label: 'Result', tooltip: 'The converted picture (Alt+1)' },
  { value: 'source', label: 'Source', tooltip: 'The source picture and its frame (Alt+2)' },
  { value: 'compare', label: 'Compare', tooltip: 'Source and result side by side, split by a slider (Alt+3)' },
  { value: 'crt', label: 'CRT', tooltip: 'On a PAL or NTSC screen (Alt+4)' },
];

const sketchToolSet = new Set<string>(sketchTools);

// An option item as the bar measures it: the room it takes (its box and side margins); a hint
// is measured at its whole text's width (see `measureBar`).
function measureItem(el: HTMLElement, firstSegmented: boolean): BarItem {
  const p = el.dataset.priority;
  const priority = p === 'low' ? 0 : p === 'high' ? 2 : firstSegmented ? 2 : 1;
  const style = getComputedStyle(el);
  const width = style.display === 'none' ? 0 : el.getBoundingClientRect().width + (Number.parseFloat(style.marginLeft) || 0) + (Number.parseFloat(style.marginRight) || 0);
  const hint = el.classList.contains('hint');
  return {
    width,
    priority,
    separator: el.dataset.separator === '1',
    with: el.dataset.with === '1',
    shrink: hint ? Math.max(0, width - 90) : 0,
  };
}

// One pass of fitting the tool's options into the area: every option shown again and measured
// (hints at their whole width), the collapse run with the area's own width (which the flex layout
// gives it whatever its content, so it doesn't grow with what overflows) and, once anything is
// left out, the "More" button's room; then the left-out items hidden, "More" shown or idle, and
// a cut hint given its whole text as tooltip. Answers the indexes left out (separators aside).
function measureBar(area: HTMLElement, slot: HTMLElement | null): Set<number> {
  const children = [...area.children].filter((c): c is HTMLElement => c instanceof HTMLElement && c !== slot);
  for (const c of children) c.classList.remove('bar-hidden');
  area.classList.add('measuring');
  let segmented = false;
  const items = children.map((c) => {
    const first = !segmented && c.classList.contains('seg') && c.dataset.priority === undefined;
    if (c.classList.contains('seg')) segmented = true;
    return measureItem(c, first);
  });
  const more = slot ? slot.getBoundingClientRect().width : 0;
  area.classList.remove('measuring');
  const gap = Number.parseFloat(getComputedStyle(area).columnGap) || 0;
  const { hidden } = collapseBar(items, area.getBoundingClientRect().width, gap, slot ? more + gap : 0);
  const leftOut = new Set([...hidden].filter((i) => !items[i].separator));
  children.forEach((c, i) => c.classList.toggle('bar-hidden', hidden.has(i)));
  slot?.classList.toggle('idle', leftOut.size === 0);
  for (const c of children) {
    if (!c.classList.contains('hint')) continue;
    const cut = c.scrollWidth > c.clientWidth + 1;
    if (cut && (!c.title || c.dataset.cutTitle)) {
      c.title = c.textContent ?? '';
      c.dataset.cutTitle = '1';
    } else if (!cut && c.dataset.cutTitle) {
      c.removeAttribute('title');
      delete c.dataset.cutTitle;
    }
  }
  return leftOut;
}

function SketchControl({ tool }: { tool: string }) {
  const draw = useStore(sketchStore, (s) => s.draw);
  const color = useStore(sketchStore, (s) => s.color);
  const opacity = useStore(sketchStore, (s) => s.opacity);
  const show = useStore(sketchStore, (s) => s.show);
  const under = useStore(sketchStore, (s) => s.under);
  const count = useStore(documentStore.store, (s) => s.doc?.sketch ?? 0);
  const dot = <span className="sketch-dot" style={{ background: color }} />;
  if (!sketchToolSet.has(tool)) {
    if (!draw) return null;
    return (
      <span className="sketch-notice">
        <span title="The sketch layer takes the Pencil, the Eraser, the Shapes and the Text: this tool paints the picture">
          {dot}
          {`Sketch on: ${toolDef(tool).name} paints the picture`}
        </span>
        <button type="button" className="btn small" title="Stop drawing on the sketch layer (S)" onClick={() => setSketchDrawing(false)}>
          Off
        </button>
      </span>
    );
  }
  return (
    <span className="sketch-control">
      <button
        type="button"
        className={draw ? 'sketch-toggle on' : 'sketch-toggle'}
        aria-pressed={draw}
        title={draw ? `${sketchToggleTooltip}\nOn: this tool draws on the sketch layer.` : sketchToggleTooltip}
        onClick={(e) => {
          setSketchDrawing(!draw);
          e.currentTarget.blur();
        }}
      >
        {dot}Sketch
      </button>
      <PopoverButton label="" width={264} title="The sketch layer: color, opacity, show, over or under the picture" className="sketch-more">
        <div className="sketch-popover">
          <h3>Sketch layer</h3>
          <div className="sketch-colours">
            {sketchColours.map(([hex, name]) => (
              <button
                key={hex}
                type="button"
                className={hex === color ? 'sketch-colour chosen' : 'sketch-colour'}
                style={{ background: hex }}
                title={name}
                aria-label={name}
                onClick={() => sketchStore.setState({ color: hex })}
              />
            ))}
            <input type="color" title="Another color" aria-label="Another color" value={color} onChange={(e) => sketchStore.setState({ color: e.currentTarget.value })} />
          </div>
          <Slider
            label="Opacity"
            value={opacity}
            min={0.1}
            max={1}
            step={0.05}
            def={0.8}
            format={(v) => `${Math.round(v * 100)}%`}
            onChange={(v) => sketchStore.setState({ opacity: v })}
          />
          <CheckBox label="Show sketch (Shift+S)" checked={show} onChange={(v) => sketchStore.setState({ show: v })} />
          <Segmented
            label="Sketch place"
            options={[
              { value: false, label: 'Over the picture', tooltip: 'The sketch over every pixel' },
              { value: true, label: 'Under: shows through the background color', tooltip: underTooltip },
            ]}
            value={under}
            onChange={(v) => sketchStore.setState({ under: v })}
          />
          <div className="sketch-clear">
            <button
              type="button"
              className="btn"
              disabled={count === 0}
              title="Clear the whole sketch layer (Undo brings it back)"
              onClick={() => void documentStore.apply('sketch_clear')}
            >
              Clear sketch
            </button>
            <span>{count > 0 ? `${formatCount(count)} pixels` : 'Empty'}</span>
          </div>
          <p className="hint">
            Strokes on it are colored lines over the picture, not C64 pixels: no cells, no palette. Undo takes them back with the rest.
          </p>
        </div>
      </PopoverButton>
    </span>
  );
}

// Shows only the option items the bar left out.
function LeftOut({ hidden, Options }: { hidden: ReadonlySet<number>; Options: NonNullable<ReturnType<typeof toolDef>['Options']> }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    [...el.children].forEach((child, i) => {
      if (child instanceof HTMLElement) child.style.display = hidden.has(i) && child.dataset.separator !== '1' ? '' : 'none';
    });
  });
  return (
    <div ref={ref} className="more-options">
      <Options />
    </div>
  );
}

// Whether the CRT view's tube is fitted, as the view says it ("vardello-crt-fit").
function useTubeFitted(): boolean {
  const [fitted, setFitted] = useState(true);
  useEffect(() => {
    const heard = (e: Event) => {
      if (e instanceof CustomEvent && typeof e.detail === 'boolean') setFitted(e.detail);
    };
    window.addEventListener('vardello-crt-fit', heard);
    return () => window.removeEventListener('vardello-crt-fit', heard);
  }, []);
  return fitted;
}

function ZoomChoice() {
  const zoom = useStore(documentStore.store, (s) => s.zoom);
  const fit = useStore(documentStore.store, (s) => s.fit);
  const view = useStore(documentStore.store, (s) => s.view);
  const tubeFitted = useTubeFitted();
  const steps = zoomSteps(window.devicePixelRatio || 1);
  const extra = !fit && !steps.includes(zoom);
  const fitLabel = fit && view !== 'crt' ? `Fit (${zoomLabel(zoom)})` : 'Fit';
  // The CRT view zooms the tube by factors of its own, which no step names.
  const zoomed = view === 'crt' && !tubeFitted;
  return (
    <select
      className="zoom-choice"
      aria-label="Zoom"
      title="Zoom: screen pixels per C64 line (each step keeps every pixel the same size: a whole number of the display's pixels)"
      value={zoomed ? 'zoomed' : fit ? 'fit' : String(zoom)}
      onChange={(e) => {
        const v = e.currentTarget.value;
        if (v === 'fit') documentStore.set({ fit: true, pan: [0, 0] });
        else documentStore.set({ zoom: Number(v), fit: false });
        e.currentTarget.blur();
      }}
    >
      {zoomed && (
        <option value="zoomed" hidden>
          Zoomed
        </option>
      )}
      <option value="fit">{fitLabel}</option>
      {[...steps, ...(extra ? [zoom] : [])]
        .sort((a, b) => a - b)
        .map((z) => (
          <option key={z} value={String(z)}>
            {zoomLabel(z)}
          </option>
        ))}
    </select>
  );
}

// Below 1100 px of window width the tool's name gives its room to the options. The rule is a
// style sheet of its own under that media query, not a media rule inside the page's sheet: when a
// sheet's media answers change the browser restyles every element its rules could match, which
// for the page's whole sheet is every element of the page, on each resize across the width.
function installNarrowSheet(): void {
  if (document.getElementById('narrow-window-sheet')) return;
  const sheet = document.createElement('style');
  sheet.id = 'narrow-window-sheet';
  sheet.media = '(max-width: 1099px)';
  sheet.textContent = '.optionsbar .tool-name { display: none; }';
  document.head.append(sheet);
}

export function OptionsBar() {
  useLayoutEffect(installNarrowSheet, []);
  const tool = useStore(toolStore.store, (s) => s.tool);
  const view = useStore(documentStore.store, (s) => s.view);
  const def = toolDef(tool);
  const crt = view === 'crt';
  const Options = crt ? undefined : def.Options;
  const areaRef = useRef<HTMLDivElement>(null);
  const slotRef = useRef<HTMLSpanElement>(null);
  const [hidden, setHidden] = useState<ReadonlySet<number>>(new Set());

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const leftOut = measureBar(area, slotRef.current);
      // Each option's size is watched too: a control that grows or shrinks without a change the
      // mutations show (a late layout, a font's metrics) is measured again.
      for (const c of area.children) {
        if (watched.has(c)) continue;
        watched.add(c);
        sizes.observe(c);
      }
      mutations.takeRecords();
      setHidden((previous) => (previous.size === leftOut.size && [...leftOut].every((i) => previous.has(i)) ? previous : leftOut));
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    const mutations = new MutationObserver(schedule);
    mutations.observe(area, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'value', 'disabled'], characterData: true });
    const sizes = new ResizeObserver(schedule);
    const watched = new WeakSet<Element>();
    sizes.observe(area);
    if (area.parentElement) sizes.observe(area.parentElement);
    document.fonts?.addEventListener('loadingdone', schedule);
    measure();
    return () => {
      cancelAnimationFrame(frame);
      mutations.disconnect();
      sizes.disconnect();
      document.fonts?.removeEventListener('loadingdone', schedule);
    };
  }, [tool, crt]);

  const hint = crt ? crtHint : macNaming(def.tip);
  return (
    <>
      <span className="tool-name">{crt ? 'CRT' : def.name}</span>
      {!crt && <SketchControl tool={tool} />}
      <div className="tool-options" ref={areaRef}>
        {Options ? <Options /> : <span className="hint" title={hint}>{hint}</span>}
        {Options && (
          // Always there, idle (not shown, but measured) while everything fits; the button is made
          // afresh when it comes back, so a popover left open doesn't return with it.
          <span ref={slotRef} className="more-slot idle">
            <PopoverButton key={hidden.size > 0 ? 'more' : 'idle'} label="More" title="The options that don't fit the bar" width={420} className="more-button">
              <LeftOut hidden={hidden} Options={Options} />
            </PopoverButton>
          </span>
        )}
      </div>
      <Segmented
        label="View"
        options={viewTabs}
        value={view}
        onChange={(v) => {
          documentStore.set({ view: v });
        }}
      />
      <ZoomChoice />
    </>
  );
}
