// The sprite sheet's colour roles: transparent, the two shared multicolours and each sprite
// column's own colour. The user paints with roles: a role's colour painted in a sprite column
// becomes that column's colour for the role, by the tables the back end's `sheet_roles` gives for
// the newest render. The role list offers the roles as paint colours (keys 1-4 too).

import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import type { ReplyOf } from '../protocol/commands';
import { callBackend } from '../store/call';
import { documentStore, formatRowOf, type DocumentState, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { hexColor, usePaletteColors } from '../panels/controls';
import { sheetRoleChips } from '../panels/PalettePanel';

export interface SheetRole {
  n: number;
  name: string;
  code: string;
  tooltip: string;
}

export const sheetRoles: readonly SheetRole[] = [
  { n: 1, name: 'Transparent', code: '00', tooltip: 'Transparent (00): what is behind the sprite shows; this color only shows it here' },
  { n: 2, name: '$D025', code: '01', tooltip: 'Sprite multicolor 1 ($D025, 01), shared by all sprites' },
  {
    n: 3,
    name: 'Own',
    code: '10',
    tooltip: 'The sprite’s own color (10): each sprite column its own; painted, a pixel takes its column’s (this is column 0’s)',
  },
  { n: 4, name: '$D026', code: '11', tooltip: 'Sprite multicolor 2 ($D026, 11), shared by all sprites' },
];

// A sprite of the sheet is 12 picture pixels wide.
const spriteWidth = 12;

export interface SheetRolesState {
  // The render reply's report the tables belong to.
  report: Picture['report'];
  colors: number[];
  owns: number[];
  luts: number[][];
}

export const sheetRolesStore = createStore<SheetRolesState>()(() => ({ report: null, colors: [], owns: [], luts: [] }));

// Whether the document's format paints with colour roles (the sprite sheet).
export const paintsRoles = (s: Pick<DocumentState, 'doc' | 'init'>): boolean => formatRowOf(s)?.painting.paints === 'roles';
const isSheet = () => paintsRoles(documentStore.getState());

export type SheetRolesCall = () => Promise<ReplyOf<'sheet_roles'>>;

// Asks for the tables of a render; an answer that comes after a newer render is dropped, a failure
// keeps what the store had.
export function fetchRoles(pic: Picture | null, call: SheetRolesCall): void {
  if (!pic || !isSheet() || !Array.isArray(pic.report?.matches)) return;
  const report = pic.report;
  remembered = report;
  void call().then(
    (answer) => {
      if (remembered !== report) return;
      sheetRolesStore.setState({
        report,
        colors: answer.colors.map((c) => c & 15),
        owns: answer.owns.map((c) => c & 15),
        luts: answer.luts.map((t) => t.map((c) => c & 15)),
      });
    },
    () => undefined,
  );
}

let remembered: Picture['report'] = null;

const callRoles: SheetRolesCall = async () => (await callBackend('sheet_roles')).json;

// Every new render of a sheet brings its own tables. (A local commit copies the reply but keeps
// its report, so it asks nothing.)
documentStore.subscribe((state, previous) => {
  if (state.pic !== previous.pic && state.pic?.report !== previous.pic?.report) fetchRoles(state.pic, callRoles);
});

// The colour a painted colour becomes at picture column x of the sheet.
export function mapThroughRoles(x: number, colour: number): number {
  const luts = sheetRolesStore.getState().luts;
  if (!isSheet() || luts.length === 0) return colour;
  const table = luts[Math.min(luts.length - 1, Math.floor(x / spriteWidth))];
  const mapped = table?.[colour & 15];
  return typeof mapped === 'number' ? mapped : colour;
}

// The four role colours (the own one column 0's), or null.
export function roleColours(pic: Picture | null = documentStore.getState().pic): number[] | null {
  if (!isSheet()) return null;
  const reported = pic?.report?.colors;
  if (Array.isArray(reported) && reported.length === 4) return reported.map((c) => c & 15);
  const known = sheetRolesStore.getState().colors;
  return known.length === 4 ? known : null;
}

const roleToastName = (role: SheetRole) => (role.name === 'Own' ? 'Own (each column its own)' : role.name);

// Role index 0-3 as the primary (or secondary) paint colour; false when the sheet has no roles.
export function pickRole(index: number, secondary: boolean): boolean {
  const colours = roleColours();
  const role = sheetRoles[index];
  if (!colours || !role) return false;
  documentStore.set(secondary ? { secondary: colours[index] } : { primary: colours[index] });
  showToast(`${secondary ? 'Secondary' : 'Primary'}: ${roleToastName(role)}`);
  return true;
}

export function roleTooltip(role: SheetRole, colour: number, colourName: string): string {
  return `${role.tooltip}\n${colour} ${colourName} · key ${role.n} (Shift+${role.n}: secondary)\nClick: primary · right-click: secondary`;
}

export function RoleList() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const roles = useStore(documentStore.store, paintsRoles);
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const names = useStore(documentStore.store, (s) => s.init?.color_names);
  useStore(sheetRolesStore);
  const { rgb } = usePaletteColors();
  const colours = roles && pic ? roleColours(pic) : null;
  if (!colours) return null;
  return (
    <div className="sheet-roles">
      {sheetRoles.map((role, i) => {
        const c = colours[i];
        const name = names?.[c] ?? '';
        const classes = ['sheet-role', c === primary ? 'primary' : '', c === secondary ? 'secondary' : ''].filter(Boolean);
        return (
          <button
            key={role.n}
            type="button"
            className={classes.join(' ')}
            data-role={role.n}
            title={roleTooltip(role, c, name)}
            onClick={() => documentStore.set({ primary: c })}
            onContextMenu={(e) => {
              e.preventDefault();
              documentStore.set({ secondary: c });
            }}
          >
            <span className="swatch" style={{ background: rgb[c] ? hexColor(rgb[c]) : undefined }} />
            <span className="role-number">{role.n}</span>
            <span className="role-name">{role.n === 3 ? 'Own (per column)' : role.name}</span>
            <span className="role-colour">{name || String(c)}</span>
            {c === primary && <span className="badge">1st</span>}
            {c === secondary && <span className="badge">2nd</span>}
          </button>
        );
      })}
    </div>
  );
}

sheetRoleChips.render = () => <RoleList />;
