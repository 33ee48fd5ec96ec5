// The Checks card floating over the picture view: a row for each check that is on (brightness,
// strays, jaggies, the trace) with its counts and controls, folded to a pill on request or by
// itself when it would hide too much of the picture. The view's `checksCard`.

import { useEffect, useLayoutEffect, useReducer, useRef, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { toolStore } from '../toolstate/tool_store';
import { cardPlace, countWord, coversPicture, jaggyCount } from './checks';
import { checksDrawn, jaggiesOf, markColours, straysOf } from './checks_view';
import { layoutFor } from './guides';
import { rulerFont } from './rulers';
import { viewExtensions } from './view_extensions';
import { viewStore } from './view_store';

const strayTip =
  'Pixels with no neighbor of their color (the 8 around them), where a slip of the hand leaves one. Not marked: pixels in a regular pattern (a checkerboard, an ordered dither), grain in crowds (error diffusion), and pixels between their neighbors in lightness (anti-aliasing, shading steps). Still marked: a lone pixel lighter or darker than everything around it, so a highlight or a star too. To fix one alone, tick Fix by click and click the pixel itself (a click beside it paints as usual). Specks: two such pixels touching.';
const jaggyTip =
  'Steps of a staircase (a 1-pixel line or the edge between two areas) out of line with the steps beside them, like the 1 in 3-3-1-3-3 or in 1-2-1-3. A heuristic: only clean lines and edges are judged (two colors, or three where the third runs along the edge as an outline or a shading band), never dithers or noisy areas, and steady curves (1-1-2-3-5) and straight lines of two step lengths (2-2-3-2-2-3) pass.';

// Text widths in the rulers' font, for the rulers' layout.
let measureContext: CanvasRenderingContext2D | null = null;
function measure(text: string): number {
  measureContext ??= document.createElement('canvas').getContext('2d');
  if (!measureContext) return text.length * 6;
  measureContext.font = rulerFont;
  return measureContext.measureText(text).width;
}

function Ring({ colour }: { colour: string }) {
  return <span className="checks-ring" style={{ borderColor: colour }} />;
}

function Box() {
  return <span className="checks-box" style={{ borderColor: markColours.jaggy, background: markColours.jaggyFill }} />;
}

// One of a row's two choices, marked while chosen.
function Choice({ on, tooltip, pick, children }: { on: boolean; tooltip: string; pick: () => void; children: ReactNode }) {
  return (
    <button type="button" className={on ? 'on' : ''} title={tooltip} onClick={pick}>
      {children}
    </button>
  );
}

function Row({ title, tooltip, what, children }: { title: string; tooltip: string; what: string; children: ReactNode }) {
  return (
    <div className="checks-row" title={tooltip}>
      <span className="checks-title">{title}</span>
      <span className="checks-body">{children}</span>
      <button type="button" className="checks-close" title={`Turn off ${what}`} aria-label={`Turn off ${what}`} onClick={() => offs[what]?.()}>
        ×
      </button>
    </div>
  );
}

const offs: Record<string, () => void> = {
  'the brightness view': () => viewStore.set({ luma: 'off' }),
  'the stray-pixel marks': () => viewStore.set({ strays: false }),
  'the jaggies marks': () => viewStore.set({ jaggies: false }),
  'the tracing': () => viewStore.set({ trace: false }),
};

function useDrawn() {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    checksDrawn.listeners.add(bump);
    return () => void checksDrawn.listeners.delete(bump);
  }, []);
  return checksDrawn.current;
}

export function ChecksCard() {
  const v = useStore(viewStore.store);
  const view = useStore(documentStore.store, (s) => s.view);
  const pic = useStore(documentStore.store, (s) => s.pic);
  const cells = useStore(documentStore.store, (s) => s.cells);
  const source = useStore(documentStore.store, (s) => Boolean(s.doc?.source));
  const mask = useStore(toolStore.store, (s) => s.sel.mask);
  useStore(toolStore.store, (s) => s.selVersion);
  const drawn = useDrawn();
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<[number, number] | null>(null);
  const inView = view === 'result' || view === 'compare';
  const shown = inView && (v.luma !== 'off' || v.strays || v.jaggies || (view === 'result' && v.trace));

  // Its size, once known, for its place; and each time it is shown, folded when it covers the picture.
  const wasShown = useRef(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!shown || !el) {
      wasShown.current = false;
      return;
    }
    const r: [number, number] = [el.offsetWidth, el.offsetHeight];
    if (!size || size[0] !== r[0] || size[1] !== r[1]) setSize(r);
    if (!wasShown.current && drawn && pic) {
      wasShown.current = true;
      const layout = cells ? layoutFor(drawn.g, pic, drawn.size, measure) : null;
      const at = cardPlace(layout, cells, drawn.size, r);
      if (!viewStore.getState().folded && coversPicture(at, r, drawn.size, drawn.g)) viewStore.set({ folded: true });
    }
  }, [shown, size, drawn, pic, cells, v, mask]);

  if (!shown || !pic) return null;
  const strays = v.strays ? straysOf(pic, v.specks) : null;
  const jaggies = v.jaggies ? jaggiesOf(pic).length : 0;
  const card = size ?? [0, 0];
  const layout = drawn && cells ? layoutFor(drawn.g, pic, drawn.size, measure) : null;
  const [left, top] = drawn ? cardPlace(layout, cells, drawn.size, card) : [10, 10];
  const floating = viewExtensions.floating.exists();
  const selection = mask instanceof Uint8Array && mask.length === pic.w * pic.h;
  const found = strays ? strays.strays.length + (v.specks ? strays.specks.length : 0) : 0;
  const where = selection
    ? 'in the selection'
    : 'all over the picture (it asks first when that is more than a few; select an area to clean up only there, or tick Fix by click and click a stray to fix it)';
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

  if (v.folded)
    return (
      <div ref={ref} className="checks-card checks-pill" style={{ left, top }} onPointerDown={stop} onWheel={stop}>
        <button type="button" title="The checks: show the card" onClick={() => viewStore.set({ folded: false })}>
          <strong>Checks</strong>
          {v.luma !== 'off' && <span>Brightness</span>}
          {strays && (
            <span>
              <Ring colour={markColours.stray} /> {found}
            </span>
          )}
          {v.jaggies && (
            <span>
              <Box /> {jaggies}
            </span>
          )}
          {view === 'result' && v.trace && <span>Trace</span>}
          <span>▾</span>
        </button>
      </div>
    );

  return (
    <div ref={ref} className="checks-card" style={{ left, top }} onPointerDown={stop} onWheel={stop}>
      <div className="checks-head">
        <strong>Checks</strong>
        <button type="button" className="checks-fold" title="Fold the card to a pill" onClick={() => viewStore.set({ folded: true })}>
          ▴
        </button>
      </div>
      {v.luma !== 'off' && (
        <Row
          title="Brightness"
          tooltip="The picture in brightness only: how C64 artists check contrast and readability. Painting works as usual."
          what="the brightness view"
        >
          <Choice on={v.luma === 'lstar'} tooltip="Each color's own lightness (CIELAB L*) in this palette" pick={() => viewStore.set({ luma: 'lstar' })}>
            Lightness
          </Choice>
          <Choice
            on={v.luma === 'levels'}
            tooltip="The VIC-II's 9 luma levels: colors the chip gives one brightness show as one gray"
            pick={() => viewStore.set({ luma: 'levels' })}
          >
            9 levels
          </Choice>
        </Row>
      )}
      {strays && (
        <Row title="Strays" tooltip={strayTip} what="the stray-pixel marks">
          <span className="checks-count" data-count="strays">
            <Ring colour={markColours.stray} /> {countWord(strays.strays.length, 'stray')}
          </span>
          {v.specks && (
            <span className="checks-count" data-count="specks">
              <Ring colour={markColours.speck} /> {countWord(strays.specks.length, 'speck')}
            </span>
          )}
          <label title="Mark 2-pixel specks too (and clean them up)">
            <input type="checkbox" checked={v.specks} onChange={(e) => viewStore.set({ specks: e.target.checked })} /> Specks
          </label>
          <label title="On: a click on a stray (or speck) fixes it alone, with any tool; a click beside it paints. Off: the tools paint as usual, rings or not.">
            <input type="checkbox" checked={v.clickFix} onChange={(e) => viewStore.set({ clickFix: e.target.checked })} /> Fix by click
          </label>
          <button
            type="button"
            disabled={floating || found === 0}
            title={floating ? 'Place the floating piece first' : `Each stray takes the color most of its neighbors have, ${where}; the Cells option keeps the cell limits`}
            onClick={() => void viewExtensions.cleanStrays()}
          >
            {selection ? 'Clean up selection' : 'Clean up'}
          </button>
        </Row>
      )}
      {v.jaggies && (
        <Row title="Jaggies" tooltip={jaggyTip} what="the jaggies marks">
          <span className="checks-count" data-count="jaggies">
            <Box /> {jaggyCount(jaggies)}
          </span>
        </Row>
      )}
      {view === 'result' && v.trace && (
        <Row title="Trace" tooltip="The source picture over your painting, lined up with it, to paint from" what="the tracing">
          {source ? (
            <>
              <Choice on={v.traceMode === 'over'} tooltip="The source over the whole picture" pick={() => viewStore.set({ traceMode: 'over' })}>
                Over
              </Choice>
              <Choice
                on={v.traceMode === 'under'}
                tooltip="The source over the conversion only: your hand edits on top"
                pick={() => viewStore.set({ traceMode: 'under' })}
              >
                Under
              </Choice>
              <input
                type="range"
                min={5}
                max={100}
                step={5}
                value={Math.round(v.traceOpacity * 100)}
                title="The source's opacity"
                aria-label="The source's opacity"
                onChange={(e) => viewStore.set({ traceOpacity: Number(e.target.value) / 100 })}
                onDoubleClick={() => viewStore.set({ traceOpacity: 0.4 })}
              />
              <span>{Math.round(v.traceOpacity * 100)}%</span>
            </>
          ) : (
            <span>no source picture</span>
          )}
        </Row>
      )}
    </div>
  );
}
