// The Text tool's words without the page: the built-in fonts, the text and size a request sends,
// the request's key, the pixel-font words, the font chooser's search and groups.

// The text options a request is made of.
export interface TextChoice {
  readonly text: string;
  readonly font: string;
  readonly size: number;
  readonly scales: Readonly<Record<string, number>>;
  readonly spacing: number;
  readonly bold: boolean;
}

export interface FontEntry {
  readonly id: string;
  readonly name: string;
}

export const builtinFonts: readonly (FontEntry & { height: number })[] = [
  { id: 'builtin:8x8', name: '8 × 8 C64 style (built in)', height: 8 },
  { id: 'builtin:3x5', name: '3 × 5 pixels (built in)', height: 5 },
];

export const isBuiltin = (id: string): boolean => id.startsWith('builtin:');
export const installedShown = 400;

// Every backslash followed by "n" becomes a line break.
export const textSent = (typed: string): string => typed.replace(/\\n/g, '\n');

// A built-in font's scale, 1-4 (1 when none is set).
export function builtinScale(options: Pick<TextChoice, 'font' | 'scales'>): number {
  const s = Math.round(Number(options.scales[options.font]));
  return Number.isFinite(s) && s >= 1 ? Math.min(4, s) : 1;
}

export function sizeSent(options: Pick<TextChoice, 'font' | 'scales' | 'size'>): number {
  const builtin = builtinFonts.find((f) => f.id === options.font);
  if (builtin) return builtin.height * builtinScale(options);
  return Math.min(200, Math.max(4, Math.round(Number(options.size) || 16)));
}

export interface TextRequest {
  text: string;
  font: string;
  size: number;
  spacing: number;
  bold: boolean;
  px: [number, number];
}

export function textRequest(options: TextChoice, px: readonly [number, number]): TextRequest {
  return {
    text: textSent(options.text),
    font: options.font,
    size: sizeSent(options),
    spacing: Math.min(16, Math.max(-4, Math.round(Number(options.spacing) || 0))),
    bold: options.bold === true,
    px: [px[0] || 1, px[1] || 1],
  };
}

export const requestKey = (r: TextRequest): string => JSON.stringify([r.text, r.font, r.size, r.spacing, r.bold, r.px]);

const pixelWords = /pixel|8.?bit|c64|commodore|petscii|bitmap|terminal|fixedsys|press start|silkscreen|vga|\bdos\b|retro|arcade|atari|amiga|zx/i;

export const isPixelFont = (name: string): boolean => pixelWords.test(name);

// Whether a name holds every word of the search, in lower case.
export function matchesSearch(name: string, search: string): boolean {
  const lower = name.toLowerCase();
  return search
    .toLowerCase()
    .split(/\s+/)
    .filter(Boolean)
    .every((word) => lower.includes(word));
}

export interface FontGroups {
  builtin: FontEntry[];
  pixel: FontEntry[];
  installed: FontEntry[];
}

// The chooser's three groups of the fonts matching the search; at most the first 400 installed.
export function fontGroups(fonts: readonly FontEntry[], search: string): FontGroups {
  const groups: FontGroups = { builtin: [], pixel: [], installed: [] };
  for (const f of fonts) {
    if (!matchesSearch(f.name, search)) continue;
    if (isBuiltin(f.id)) groups.builtin.push(f);
    else if (isPixelFont(f.name)) groups.pixel.push(f);
    else if (groups.installed.length < installedShown) groups.installed.push(f);
  }
  return groups;
}

// The name the chooser shows for a font id: its name, else the id's file name.
export function fontLabel(fonts: readonly FontEntry[], id: string): string {
  const known = fonts.find((f) => f.id === id);
  if (known) return known.name;
  const file = id.split(/[\\/]/).pop() ?? id;
  return file.replace(/#\d+$/, '');
}
