// The Move bar's controls of the floating piece's transforms: the angle box (typing merges into
// one "Rotate" step while it is live), the turning method, the size popover with its whole
// fractions, its size boxes and how a shrink picks each block's colour, and the outline and
// shadow buttons with their options (the selection tools' bars show these two too). Without a
// piece or a selection they are disabled.

import { useEffect, useRef, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { FieldRow, NumberField, Select } from '../panels/controls';
import { rotateFocusEvent, transformOptions, type RotationMethod } from '../paint/transform_options';
import { toolStore } from '../toolstate/tool_store';
import { PopoverButton } from './option_controls';
import { currentFloat, currentMask, selectFirstWhy } from './selection';
import { outlineSelection, rerenderTransform, rotateFloat, scaleFloat, scaleFloatBy, shadowSelection, transformInfo } from './transforms';

const angleTooltip =
  "Turn the floating piece by any angle clockwise, as seen on the screen (or drag its round handle; Shift: 15° steps). It turns from its pixels as they floated, in the pixels' real shape, until it is placed. Turn 90° (Shift+R) turns the format's pixels instead: exact, however wide they are.";

const methodTooltip =
  "Auto: RotSprite for line art, Nearest for a dithered or noisy piece (a photo), which RotSprite would smooth. RotSprite keeps pixel art's 1-px lines clean (scaled up 8× edge-aware, turned, scaled back, doubled steps taken out, lost single pixels put back); Nearest is a plain turn.";

const sizeTooltip = 'Scale the floating piece (or drag its square handles; Shift keeps its shape): its size before it is turned, and how it scales down';

const fractions: [number, string, string][] = [
  [1 / 3, '⅓', 'A third the size: each 3 × 3 block one color'],
  [1 / 2, '½', 'Half the size: each 2 × 2 block one color'],
  [2, '2×', 'Twice the size'],
  [3, '3×', 'Three times the size'],
  [4, '4×', 'Four times the size'],
];

const shrinkOptions = [
  { value: 'majority' as const, label: "Each block's most common color" },
  { value: 'detail' as const, label: 'Detail: its rarest color in the piece' },
];

const methodName = { rotsprite: 'RotSprite', nearest: 'Nearest' } as const;

function useTransformOptions() {
  return useSyncExternalStore(
    (listener) => transformOptions.subscribe(listener),
    () => transformOptions.get(),
  );
}

// What the controls read: redrawn with every change of the selection or the piece.
function usePiece() {
  const version = useStore(toolStore.store, (s) => s.selVersion);
  const floating = version >= 0 && currentFloat() !== null;
  return { floating, any: floating || currentMask() !== null, info: floating ? transformInfo() : null };
}

const wholeSize = (v: number) => Math.max(1, Math.round(v));

function AngleBox({ any, angle }: { any: boolean; angle: number }) {
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    // "Rotate or scale freely…" asks for the box once it shows, on the next turn of the loop.
    const focus = () => {
      if (!transformOptions.takeRotatePending()) return;
      setTimeout(() => {
        const input = box.current?.querySelector('input');
        input?.focus();
        input?.select();
      }, 0);
    };
    focus();
    window.addEventListener(rotateFocusEvent, focus);
    return () => window.removeEventListener(rotateFocusEvent, focus);
  }, []);
  return (
    <span ref={box} className="opt-group angle-box" title={any ? angleTooltip : selectFirstWhy}>
      <span className="opt-label">Angle</span>
      <NumberField label="Angle" value={angle} decimals={1} disabled={!any} onChange={(v, merge) => void rotateFloat(v, merge)} />
      <span>°</span>
    </span>
  );
}

function TurningMethod({ any, turnedBy }: { any: boolean; turnedBy: 'rotsprite' | 'nearest' | null }) {
  const { rot } = useTransformOptions();
  const auto = rot === 'auto' && turnedBy ? `Auto: ${methodName[turnedBy]}` : 'Auto';
  const options: { value: RotationMethod; label: string }[] = [
    { value: 'auto', label: auto },
    { value: 'rotsprite', label: 'RotSprite' },
    { value: 'nearest', label: 'Nearest' },
  ];
  return (
    <span className="opt-group" title={any ? methodTooltip : selectFirstWhy}>
      <Select
        label="Turning method"
        value={rot}
        options={options}
        disabled={!any}
        onChange={(v) => {
          transformOptions.set({ rot: v });
          rerenderTransform();
        }}
      />
    </span>
  );
}

function SizePopover({ any, info }: { any: boolean; info: ReturnType<typeof transformInfo> }) {
  const { down } = useTransformOptions();
  return (
    <PopoverButton label={info ? `${info.w} × ${info.h}` : 'Size'} title={any ? sizeTooltip : selectFirstWhy} width={280} disabled={!any} className="size-popover-button">
      <div className="transform-popover">
        <h3>Scale</h3>
        <div className="transform-fractions">
          {fractions.map(([factor, label, tooltip]) => (
            <button key={label} type="button" className="btn" title={tooltip} onClick={() => void scaleFloatBy(factor)}>
              {label}
            </button>
          ))}
        </div>
        {info ? (
          <FieldRow label="Size" tooltip="The size before the turn, in the format's pixels">
            <NumberField label="Width" value={info.w} fix={wholeSize} onChange={(v, merge) => void scaleFloat(v, info.h, merge)} />
            <span>×</span>
            <NumberField label="Height" value={info.h} fix={wholeSize} onChange={(v, merge) => void scaleFloat(info.w, v, merge)} />
            <button type="button" className="btn" title="Back to the size it floated at" onClick={() => void scaleFloat(info.srcW, info.srcH)}>
              1:1
            </button>
          </FieldRow>
        ) : (
          <p className="hint">Select something: scaling lifts it into a floating piece.</p>
        )}
        <FieldRow label="Shrink" tooltip="Scaling down by a whole fraction (½, ⅓): the palette is fixed, so each block takes one of its colors, not an average">
          <Select
            label="Shrink"
            value={down}
            options={shrinkOptions}
            onChange={(v) => {
              transformOptions.set({ down: v });
              rerenderTransform();
            }}
          />
        </FieldRow>
        <p className="hint">Other sizes (the handles) are nearest neighbor; only whole fractions take blocks.</p>
      </div>
    </PopoverButton>
  );
}

const whereOptions = [
  { value: 'outside' as const, label: 'Outside (around it)' },
  { value: 'inside' as const, label: 'Inside (its edge pixels)' },
];
const connOptions = [
  { value: '8' as const, label: '8 ways (diagonals too)' },
  { value: '4' as const, label: '4 ways' },
];

// A shadow's offset as typed: whole pixels, at most 8 either way.
const offsetOf = (v: number) => Math.max(-8, Math.min(8, Math.round(v)));

// Outline and Shadow with their options: on the floating piece they join its transforms, on a
// plain selection they paint at once.
export function OutlineShadowControls() {
  const { any } = usePiece();
  const o = useTransformOptions();
  const outlineTip = `A 1-px outline ${o.outlineWhere === 'outside' ? 'around' : 'along the inside of'} the selected pixels (but the see-through color), ${o.outlineConn}-connected, in the secondary color`;
  const shadowTip = `A drop shadow ${o.shadowDx}, ${o.shadowDy} pixels off, under the selected pixels, in the secondary color`;
  return (
    <>
      <span className="opt-group">
        <button type="button" disabled={!any} title={any ? outlineTip : selectFirstWhy} onClick={() => void outlineSelection()}>
          Outline
        </button>
        <PopoverButton label="" title="The outline's shape" width={280} className="outline-popover-button">
          <div className="transform-popover">
            <h3>Outline</h3>
            <FieldRow label="Where">
              <Select label="Where" value={o.outlineWhere} options={whereOptions} onChange={(v) => transformOptions.set({ outlineWhere: v })} />
            </FieldRow>
            <FieldRow label="Touching" tooltip="4: pixels touching it across or down; 8: diagonally too (a rounder outline inside, a fuller one outside)">
              <Select
                label="Touching"
                value={o.outlineConn === 4 ? '4' : '8'}
                options={connOptions}
                onChange={(v) => transformOptions.set({ outlineConn: v === '4' ? 4 : 8 })}
              />
            </FieldRow>
            <p className="hint">In the secondary color, as Text&apos;s and Image&apos;s outlines; the cell limits as for any painting.</p>
          </div>
        </PopoverButton>
      </span>
      <span className="opt-group">
        <button type="button" disabled={!any} title={any ? shadowTip : selectFirstWhy} onClick={() => void shadowSelection()}>
          Shadow
        </button>
        <PopoverButton label="" title="The shadow's offset" width={240} className="shadow-popover-button">
          <div className="transform-popover">
            <h3>Drop shadow</h3>
            <FieldRow label="Across" tooltip="Pixels right (negative: left), at most 8">
              <NumberField label="Across" value={o.shadowDx} fix={offsetOf} onChange={(v) => transformOptions.set({ shadowDx: offsetOf(v) })} />
            </FieldRow>
            <FieldRow label="Down" tooltip="Pixels down (negative: up), at most 8">
              <NumberField label="Down" value={o.shadowDy} fix={offsetOf} onChange={(v) => transformOptions.set({ shadowDy: offsetOf(v) })} />
            </FieldRow>
          </div>
        </PopoverButton>
      </span>
    </>
  );
}

// Angle, turning method, size, outline and shadow, in the Move bar's order.
export function TransformControls() {
  const { any, info } = usePiece();
  return (
    <>
      <AngleBox any={any} angle={info?.angle ?? 0} />
      <TurningMethod any={any} turnedBy={info?.method ?? null} />
      <SizePopover any={any} info={info} />
      <OutlineShadowControls />
    </>
  );
}
