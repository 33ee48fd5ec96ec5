import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ReplyOf } from '../protocol/commands';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast } from '../store/status_line';
import { catalogueFixture, renderFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { fetchRoles, mapThroughRoles, pickRole, roleColours, roleTooltip, sheetRoles, sheetRolesStore } from './sheet_roles';

type Roles = ReplyOf<'sheet_roles'>;

// Column k's table turns the role colours 0, 1, 12, 11 into 0, 1, owns[k], 11.
const owns = [12, 11, 3, 2, 2, 2, 12, 11];
const roles: Roles = {
  colors: [0, 1, 12, 11],
  owns,
  luts: owns.map((own) => Array.from({ length: 16 }, (_, c) => (c === 12 ? own : c))),
};

function sheetPicture(report: Picture['report'] = { colors: [0, 1, 12, 11], owns, matches: ['', '', '', ''] }): Picture {
  const n = 96 * 21;
  return { ...renderFixture(96, 21, { report }), shown: new Uint8Array(n), base: new Uint8Array(n), layer: new Uint8Array(n), sketch: null, doc: 0 };
}

beforeEach(() => {
  // The sheet is known by its catalogue row.
  documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFixture((s) => (s.format = 'sprites')) }) });
  sheetRolesStore.setState({ report: null, colors: [], owns: [], luts: [] });
});

afterEach(() => {
  dismissToast();
  documentStore.set({ doc: null, pic: null });
});

describe('the sheet’s roles', () => {
  it('map the own colour painted in sprite column 3 to that column’s, once the tables are known', async () => {
    expect(mapThroughRoles(40, 12)).toBe(12);
    let answer: (r: Roles) => void = () => undefined;
    fetchRoles(sheetPicture(), () => new Promise((resolve) => (answer = resolve)));
    answer(roles);
    await Promise.resolve();
    expect(mapThroughRoles(36, 12)).toBe(2);
    expect(mapThroughRoles(47, 12)).toBe(2);
    expect(mapThroughRoles(0, 12)).toBe(12);
    // Past the last table, the last one.
    expect(mapThroughRoles(500, 12)).toBe(11);
    expect(mapThroughRoles(36, 1)).toBe(1);
  });

  it('drop an answer that comes after a newer render', async () => {
    const answers: ((r: Roles) => void)[] = [];
    const call = () => new Promise<Roles>((resolve) => answers.push(resolve));
    fetchRoles(sheetPicture(), call);
    fetchRoles(sheetPicture(), call);
    answers[0](roles);
    await Promise.resolve();
    expect(sheetRolesStore.getState().luts).toEqual([]);
    answers[1]({ ...roles, colors: [0, 1, 5, 11] });
    await Promise.resolve();
    expect(sheetRolesStore.getState().colors).toEqual([0, 1, 5, 11]);
  });

  it('offer the report’s colours before the first answer, and none outside the sheet', () => {
    expect(roleColours(sheetPicture())).toEqual([0, 1, 12, 11]);
    expect(roleColours(sheetPicture({ matches: [] }))).toBeNull();
    documentStore.set({ doc: snapshotFixture({ settings: settingsFixture((s) => (s.format = 'koala')) }) });
    expect(roleColours(sheetPicture())).toBeNull();
  });

  it('pick a role as a paint colour and say which', () => {
    documentStore.set({ pic: sheetPicture() });
    expect(pickRole(2, false)).toBe(true);
    expect(documentStore.getState().primary).toBe(12);
    expect(currentToast()?.text).toBe('Primary: Own (each column its own)');
    expect(pickRole(1, true)).toBe(true);
    expect(documentStore.getState().secondary).toBe(1);
    expect(currentToast()?.text).toBe('Secondary: $D025');
    documentStore.set({ pic: null });
    expect(pickRole(0, false)).toBe(false);
  });

  it('write the role’s tooltip with its colour and keys', () => {
    expect(roleTooltip(sheetRoles[2], 12, 'gray')).toBe(
      'The sprite’s own color (10): each sprite column its own; painted, a pixel takes its column’s (this is column 0’s)\n12 gray · key 3 (Shift+3: secondary)\nClick: primary · right-click: secondary',
    );
  });
});
