// "Presets": named sets of settings in the user's presets file, saved by group, applied, updated,
// deleted, the preset new pictures start from, and a way out of an unreadable file.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useStore } from 'zustand';
import type { StateSnapshot } from '../protocol/commands';
import { askConfirm } from '../dialogs/ask';
import { documentStore } from '../store/document';
import { findNamed, trimWhiteSpace } from '../store/given_names';
import { CheckBox, FieldRow, PanelFrame, Select } from './controls';

type Presets = NonNullable<StateSnapshot['presets']>;
type Preset = Presets['list'][number];
type GroupId = Preset['groups'][number];

export const presetGroups: { id: GroupId; name: string; tooltip: string; first: boolean }[] = [
  { id: 'adjust', name: 'Adjustments', tooltip: 'Brightness, contrast, gamma, saturation, hue, black point, sharpen', first: true },
  { id: 'dither', name: 'Dithering and quality', tooltip: 'The dither and its options, Protect outlines, and Quality', first: true },
  {
    id: 'colors',
    name: 'Palette and colors',
    tooltip: 'The palette (a loaded one with its colors), the allowed colors, and a background or shared color chosen for every cell',
    first: true,
  },
  {
    id: 'framing',
    name: 'Framing style',
    tooltip: 'Crop to fill or Fit inside, Downscale, Pixel aspect and Fill color (not where the picture is placed)',
    first: true,
  },
  {
    id: 'format',
    name: 'Format and its options',
    tooltip: "The format, its size and options, and Turbo (not a picture's own sprite places or sprite sheet columns)",
    first: false,
  },
];

// Group ids as their names, in the table's order, lower case, joined by ", ".
export function groupsText(ids: readonly GroupId[]): string {
  return presetGroups
    .filter((g) => ids.includes(g.id))
    .map((g) => g.name.toLowerCase())
    .join(', ');
}

// The name button's tooltip.
export function presetTooltip(p: Preset): string {
  const unusable = p.groups.filter((g) => !p.usable.includes(g));
  const lead =
    p.usable.length === 0
      ? `This picture has no source to convert: ${groupsText(p.groups)} set only how one converts`
      : `Apply: ${groupsText(p.usable)}`;
  const remarks: string[] = [];
  if (p.usable.length > 0 && unusable.length > 0) remarks.push(`not its ${groupsText(unusable)}: this picture has no source`);
  if (p.in_use) remarks.push('the settings already have it');
  return `${p.name}\n${lead}${remarks.length > 0 ? ` (${remarks.join('; ')})` : ''}`;
}

interface Form {
  name: string;
  groups: GroupId[];
}

const firstGroups = () => presetGroups.filter((g) => g.first).map((g) => g.id);

export function PresetsPanel() {
  const presets = useStore(documentStore.store, (s) => s.doc?.presets);
  const [form, setForm] = useState<Form | null>(null);
  if (!presets) return null;
  return (
    <PanelFrame
      title="Presets"
      forced={form !== null}
      extras={
        form === null && (
          <button
            type="button"
            className="btn small"
            title="Keep the current settings as a preset, to start other pictures from"
            onClick={() => setForm({ name: '', groups: firstGroups() })}
          >
            Save…
          </button>
        )
      }
    >
      {presets.error !== undefined && (
        <div className="preset-error">
          <p className="hint error-text">The presets file couldn't be read: {presets.error}</p>
          <button
            type="button"
            className="btn small"
            title="Rename the file (it is kept, for you to look into) and begin a new one"
            onClick={() => void documentStore.apply('presets_set_aside')}
          >
            Set it aside and start over
          </button>
        </div>
      )}
      {presets.list.length === 0 && form === null && presets.error === undefined && (
        <p className="hint">Keep the adjustments, dithering and other settings that suit a kind of picture, to start the next pictures from: Save….</p>
      )}
      <ul className="preset-list">
        {presets.list.map((p) => (
          <PresetRow key={p.name} preset={p} />
        ))}
      </ul>
      {presets.list.length > 0 && <ForNew presets={presets} />}
      {form !== null && <PresetForm form={form} setForm={setForm} list={presets.list} />}
    </PanelFrame>
  );
}

function PresetRow({ preset: p }: { preset: Preset }) {
  const groups = groupsText(p.groups);
  const update = async () => {
    const ok = await askConfirm(
      'Update the preset?',
      `Keep the current ${groups} in ${p.name}, in place of what it holds now?`,
      'Update',
    );
    if (ok && (await documentStore.apply('save_preset', { name: p.name, groups: p.groups })))
      documentStore.say(`Updated the preset ${p.name}.`);
  };
  const remove = async () => {
    const ok = await askConfirm(
      'Delete the preset?',
      `Delete the preset ${p.name}? Pictures already converted with it keep their settings.`,
      'Delete',
      true,
    );
    if (ok) await documentStore.apply('delete_preset', { name: p.name });
  };
  return (
    <li className={p.in_use ? 'preset in-use' : 'preset'}>
      <button
        type="button"
        className="preset-name"
        disabled={p.usable.length === 0}
        title={presetTooltip(p)}
        onClick={() => void documentStore.apply('apply_preset', { name: p.name })}
      >
        {p.name}
        {p.in_use && <span className="badge">in use</span>}
      </button>
      <button type="button" className="btn small" title={`Keep the current ${groups} in ${p.name}`} onClick={() => void update()}>
        Update
      </button>
      <button type="button" className="btn small" title={`Delete ${p.name}`} aria-label={`Delete ${p.name}`} onClick={() => void remove()}>
        ×
      </button>
    </li>
  );
}

function ForNew({ presets }: { presets: Presets }) {
  const chosen = presets.for_new === null ? undefined : findNamed(presets.list, presets.for_new);
  const options = [
    { value: '', label: "The last picture's settings" },
    ...presets.list.map((p) => ({ value: `=${p.name}`, label: `Start from ${p.name}` })),
  ];
  return (
    <FieldRow
      label="New pictures"
      tooltip="Every picture opened to convert starts from this preset (a picture already in a C64 format still opens exactly as it is)"
    >
      <Select
        label="New pictures"
        value={chosen ? `=${chosen.name}` : ''}
        options={options}
        onChange={(v) => void documentStore.apply('preset_for_new', { name: v === '' ? null : v.slice(1) })}
      />
    </FieldRow>
  );
}

function PresetForm({ form, setForm, list }: { form: Form; setForm: (f: Form | null) => void; list: readonly Preset[] }) {
  const box = useRef<HTMLFormElement>(null);
  const nameBox = useRef<HTMLInputElement>(null);
  useEffect(() => {
    box.current?.scrollIntoView({ block: 'nearest' });
    nameBox.current?.focus();
  }, []);
  const name = trimWhiteSpace(form.name);
  const noGroup = form.groups.length === 0;
  const toggle = (id: GroupId, on: boolean) =>
    setForm({ ...form, groups: presetGroups.filter((g) => (g.id === id ? on : form.groups.includes(g.id))).map((g) => g.id) });
  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (name === '' || noGroup) return;
    const existing = findNamed(list, name);
    if (
      existing &&
      !(await askConfirm(
        'Replace the preset?',
        `There's already a preset called ${existing.name}. Replace it with the current settings?`,
        'Replace',
      ))
    ) {
      nameBox.current?.focus();
      return;
    }
    if (await documentStore.apply('save_preset', { name, groups: form.groups })) {
      setForm(null);
      documentStore.say(`Saved the preset ${name}: ${groupsText(form.groups)}.`);
    }
  };
  return (
    <form
      ref={box}
      className="preset-form"
      onSubmit={(e) => void save(e)}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        setForm(null);
      }}
    >
      <input
        ref={nameBox}
        type="text"
        placeholder="Name, e.g. Scanned covers"
        aria-label="Preset name"
        value={form.name}
        onChange={(e) => setForm({ ...form, name: e.target.value })}
      />
      {presetGroups.map((g) => (
        <CheckBox key={g.id} label={g.name} tooltip={g.tooltip} checked={form.groups.includes(g.id)} onChange={(on) => toggle(g.id, on)} />
      ))}
      <div className="preset-buttons">
        <button type="button" className="btn small" onClick={() => setForm(null)}>
          Cancel
        </button>
        <button type="submit" className="btn small primary" disabled={name === '' || noGroup} title={noGroup ? 'Choose at least one group' : undefined}>
          Save preset
        </button>
      </div>
    </form>
  );
}
