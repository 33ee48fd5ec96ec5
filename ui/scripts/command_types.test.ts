import { describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readDefinitions } from './command_schema.mjs';
import { generate, typeName } from './command_types.mjs';

const definitions = (entries: Record<string, object>) => new Map(Object.entries(entries));

describe('the command types generator', () => {
  it('names a command definition by its parts', () => {
    expect([typeName('open_file_bytes.reply'), typeName('init.args'), typeName('Settings')]).toEqual([
      'OpenFileBytesReply',
      'InitArgs',
      'Settings',
    ]);
  });

  it('types every command of the table by its arguments and reply', () => {
    const text = generate(
      definitions({
        'ping.args': { type: 'object', properties: {}, additionalProperties: false },
        'ping.reply': {
          type: 'object',
          properties: { at: { type: 'array', items: [{ type: 'integer' }, { type: 'integer' }], minItems: 2, additionalItems: false }, kind: { enum: ['a', 'b'] }, note: { type: ['string', 'null'] } },
          required: ['at', 'kind'],
        },
      }),
    );
    expect(text).toContain("export type PingReply = {\n  at: [number, number];\n  kind: 'a' | 'b';\n  note?: string | null;\n};");
    expect(text).toContain('export type PingArgs = Record<string, never>;');
    expect(text).toContain('  ping: { args: PingArgs; reply: PingReply };');
  });

  // What the types can't follow fails the generation, so the page's checks never silently allow
  // what the schema refuses.
  it.each([
    ['a keyword the types do not follow', { 'a.args': { type: 'string', pattern: '^x' }, 'a.reply': {} }, 'the keyword pattern'],
    ['a reference to nothing', { 'a.args': { $ref: '#/definitions/Nothing' }, 'a.reply': {} }, 'names no definition'],
    ['a tuple open at its end', { 'a.args': { type: 'array', items: [{ type: 'number' }] }, 'a.reply': {} }, 'additionalItems false'],
    ['a reply without arguments', { 'a.reply': { type: 'null' } }, 'a has a reply but no arguments'],
    ['two definitions of one type name', { 'Open.reply': {}, OpenReply: {}, 'Open.args': {} }, 'would both be the type OpenReply'],
  ])('refuses %s', (_what, entries, message) => {
    expect(() => generate(definitions(entries))).toThrow(message);
  });

  it('refuses a definition made twice across the schema files', () => {
    const dir = mkdtempSync(join(tmpdir(), 'schema-'));
    try {
      writeFileSync(join(dir, 'a.json'), JSON.stringify({ definitions: { Pair: {} } }));
      writeFileSync(join(dir, 'b.json'), JSON.stringify({ definitions: { Pair: {} } }));
      expect(() => readDefinitions(dir)).toThrow('Pair is defined twice (again in b.json)');
    } finally {
      rmSync(dir, { recursive: true });
    }
  });
});
