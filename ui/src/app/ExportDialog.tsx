// "Export": the targets the back end offers for the picture, by group, the chosen target's few
// options, and the export itself (saveExport asks where, or downloads in a browser).

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { callBackend } from '../store/call';
import { errorText } from '../store/outcome';
import { documentStore } from '../store/document';
import { saveExport } from '../files/files';
import {
  assemblerFor,
  defaultExportName,
  exportWarnings,
  startPngOptions,
  storeAssembler,
  storedAssembler,
  storePngOption,
  targetGroups,
  type Assembler,
  type ExportTarget,
  type PixelShape,
  type PngOptions,
} from './export_texts';
import { ModalFrame } from '../dialogs/modal';

const assemblerChoices: { key: Assembler; label: string }[] = [
  { key: 'kickass', label: 'KickAssembler' },
  { key: 'acme', label: 'ACME' },
  { key: 'ca65', label: '64tass / ca65' },
];
const scaleChoices = [1, 2, 3, 4];
const shapeChoices: { key: PixelShape; label: string }[] = [
  { key: 'square', label: 'Square' },
  { key: 'pal', label: 'PAL' },
  { key: 'ntsc', label: 'NTSC' },
];

function Choice<T extends string | number>({
  label,
  title,
  value,
  choices,
  onChoose,
}: {
  label: string;
  title?: string;
  value: T;
  choices: { key: T; label: string; off?: string }[];
  onChoose: (key: T) => void;
}) {
  return (
    <div className="row export-option" title={title}>
      <span className="label">{label}</span>
      <span className="seg" role="radiogroup" aria-label={label}>
        {choices.map((c) => (
          <button
            key={String(c.key)}
            type="button"
            role="radio"
            aria-checked={c.key === value}
            className={c.key === value ? 'chosen' : undefined}
            disabled={c.off !== undefined}
            title={c.off}
            onClick={() => onChoose(c.key)}
          >
            {c.label}
          </button>
        ))}
      </span>
    </div>
  );
}

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const doc = useStore(documentStore.store, (s) => s.doc);
  const pic = useStore(documentStore.store, (s) => s.pic);
  const format = doc?.settings.format;
  const row = format ? documentStore.formatInfo(format) : null;
  const formatName = row?.name;
  const [targets, setTargets] = useState<ExportTarget[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [png, setPng] = useState<PngOptions>(() => startPngOptions(doc?.settings.frame?.aspect));
  const [asm, setAsm] = useState<Assembler>(storedAssembler);
  const [shade, setShade] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    callBackend('export_targets').then(
      ({ json }) => {
        if (!open.current) return;
        const all = json.targets;
        setTargets(all);
        setChosen(all[0]?.id ?? null);
      },
      (e: unknown) => open.current && setError(errorText(e)),
    );
    return () => {
      open.current = false;
    };
  }, []);

  // The shade at the list's foot while it can scroll further down.
  const updateShade = () => {
    const el = list.current;
    setShade(el !== null && el.scrollHeight - el.scrollTop - el.clientHeight > 2);
  };
  useLayoutEffect(() => {
    updateShade();
    const el = list.current;
    if (!el) return;
    const observer = new ResizeObserver(updateShade);
    observer.observe(el);
    return () => observer.disconnect();
  }, [targets]);

  const target = targets?.find((t) => t.id === chosen) ?? null;

  const exportNow = async (t: ExportTarget | null = target) => {
    if (!t || busy) return;
    setBusy(true);
    setError(null);
    try {
      const opts = { scale: png.scale, aspect: png.aspect, border: null, asm: assemblerFor(t.id, asm) };
      const written = await saveExport(t.id, opts, defaultExportName(documentStore.getState().doc, t.ext));
      if (written && open.current) onClose();
    } catch (e) {
      if (open.current) setError(errorText(e));
    } finally {
      if (open.current) setBusy(false);
    }
  };

  const { warnings, hint } = pic
    ? exportWarnings({ family: row?.family, formatName, clash: pic.clash, report: pic.report, targets })
    : { warnings: [], hint: null };
  const viewer = target?.id === 'viewer-asm';

  return (
    <ModalFrame label="Export" onClose={onClose} className="export-dialog" ready={targets !== null || error !== null}>
      <h2>Export{formatName ? ` · ${formatName}` : ''}</h2>
      {warnings.map((w) => (
        <p key={w} className="export-warning" role="note">
          {w}
        </p>
      ))}
      {hint && <p className="hint export-hint">{hint}</p>}
      {error !== null && <p className="export-error">{error}</p>}
      {targets === null && error === null && <p className="hint">Finding what this picture can be saved as…</p>}
      {targets !== null && (
        <div className={shade ? 'export-list shaded' : 'export-list'} ref={list} onScroll={updateShade}>
          {targetGroups(targets).map((group) => (
            <section key={group.kind} className="export-group">
              <h3>{group.title}</h3>
              {group.targets.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  className={t.id === chosen ? 'export-target chosen' : 'export-target'}
                  aria-pressed={t.id === chosen}
                  data-target={t.id}
                  data-autofocus={t.id === chosen ? true : undefined}
                  onClick={() => setChosen(t.id)}
                  onDoubleClick={() => {
                    setChosen(t.id);
                    void exportNow(t);
                  }}
                >
                  <span className="export-name">
                    <b>{t.name}</b> <span className="ext">.{t.ext}</span>
                  </span>
                  <span className="description">{t.description}</span>
                </button>
              ))}
            </section>
          ))}
        </div>
      )}
      {target?.kind === 'source' && (
        <Choice
          label="Assembler"
          title={
            viewer
              ? 'The assembler the source is for: it builds the same program with either'
              : 'The syntax of the source: labels, byte directives and comments'
          }
          value={assemblerFor(target.id, asm)}
          choices={assemblerChoices.map((c) =>
            viewer && c.key === 'ca65'
              ? { ...c, off: 'Not for the viewer source: it is checked byte for byte with KickAssembler and ACME only' }
              : c,
          )}
          onChoose={(key) => {
            setAsm(key);
            storeAssembler(key);
          }}
        />
      )}
      {target?.id === 'png-screen' && (
        <>
          <Choice
            label="Scale"
            value={png.scale}
            choices={scaleChoices.map((s) => ({ key: s, label: `${s}×` }))}
            onChoose={(scale) => {
              setPng((p) => ({ ...p, scale }));
              storePngOption({ scale });
            }}
          />
          <Choice
            label="Pixel shape"
            value={png.aspect}
            choices={shapeChoices}
            onChoose={(aspect) => {
              setPng((p) => ({ ...p, aspect }));
              storePngOption({ aspect });
            }}
          />
        </>
      )}
      <div className="modal-buttons">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn primary" disabled={busy || !target} onClick={() => void exportNow()}>
          {busy ? 'Exporting…' : 'Export…'}
        </button>
      </div>
    </ModalFrame>
  );
}
