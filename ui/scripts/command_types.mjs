// The front end's side of the commands' one definition: reads the JSON Schema files beside the
// back end's command table (api/src/dispatch/schema; their definitions together are one schema,
// "{command}.args" and "{command}.reply" for each command) and writes src/protocol/commands.ts:
// a TypeScript type and a shape check for every definition, and the `Commands` table that
// `callBackend` is typed by. Run before every type check, build and test, so a reply member
// renamed on one side and not followed on the other fails the build.
//
//   node scripts/command_types.mjs
//
// The checks look at what the page can rely on: types, required members, enumerations, tuple
// lengths. Ranges and unknown members are left to the schema validators of the tests.

import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readDefinitions } from './command_schema.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const outFile = join(here, '..', 'src', 'protocol', 'commands.ts');

// Keywords the types and checks follow; those that only narrow values (ranges, lengths of lists,
// patterns) are the validators' alone. Anything else is refused so the two never drift apart.
const followed = new Set(['type', 'properties', 'required', 'additionalProperties', 'items', 'additionalItems', 'enum',
  'const', 'oneOf', 'anyOf', '$ref']);
const ignored = new Set(['description', '$comment', 'title', 'minimum', 'maximum', 'minItems', 'maxItems', 'minLength',
  'maxLength', 'minProperties', 'maxProperties', 'default', 'examples']);

// "open_file.reply" → "OpenFileReply"; record names stay as they are.
export function typeName(definition) {
  if (!definition.includes('.')) return definition;
  return definition
    .split(/[._]/)
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join('');
}

function refTarget(schema, definitions, where) {
  const m = /^#\/definitions\/(.+)$/.exec(schema.$ref);
  if (!m || !definitions.has(m[1])) throw new Error(`${where}: ${schema.$ref} names no definition`);
  return m[1];
}

function checkKeywords(schema, where) {
  if (typeof schema !== 'object' || schema === null || Array.isArray(schema)) throw new Error(`${where}: not a schema`);
  for (const key of Object.keys(schema))
    if (!followed.has(key) && !ignored.has(key)) throw new Error(`${where}: the keyword ${key} isn't followed by the types`);
}

const literal = (v) => JSON.stringify(v).replaceAll('"', "'");

// The TypeScript type of a schema.
function tsType(schema, definitions, where, indent = '') {
  checkKeywords(schema, where);
  if (schema.$ref) return typeName(refTarget(schema, definitions, where));
  if ('const' in schema) return literal(schema.const);
  if (schema.enum) return schema.enum.map(literal).join(' | ');
  const alternatives = schema.oneOf ?? schema.anyOf;
  if (alternatives) return alternatives.map((s, i) => wrap(tsType(s, definitions, `${where}/${i}`, indent))).join(' | ');
  if (Array.isArray(schema.type))
    return schema.type.map((t) => wrap(tsType({ ...schema, type: t }, definitions, where, indent))).join(' | ');
  switch (schema.type) {
    case undefined:
      return 'unknown';
    case 'string':
      return 'string';
    case 'integer':
    case 'number':
      return 'number';
    case 'boolean':
      return 'boolean';
    case 'null':
      return 'null';
    case 'array':
      if (Array.isArray(schema.items)) {
        if (schema.additionalItems !== false) throw new Error(`${where}: a tuple needs additionalItems false`);
        return `[${schema.items.map((s, i) => tsType(s, definitions, `${where}/items/${i}`, indent)).join(', ')}]`;
      }
      return schema.items ? `${wrap(tsType(schema.items, definitions, `${where}/items`, indent))}[]` : 'unknown[]';
    case 'object': {
      const properties = Object.entries(schema.properties ?? {});
      const extra = schema.additionalProperties;
      if (properties.length === 0) {
        if (extra === false) return 'Record<string, never>';
        if (typeof extra === 'object') return `Record<string, ${tsType(extra, definitions, `${where}/additionalProperties`, indent)}>`;
        return 'Record<string, unknown>';
      }
      const required = new Set(schema.required ?? []);
      const inner = indent + '  ';
      const lines = properties.map(([name, s]) => {
        const doc = s.description ? `${inner}/** ${s.description} */\n` : '';
        const key = /^[A-Za-z_$][\w$]*$/.test(name) ? name : literal(name);
        return `${doc}${inner}${key}${required.has(name) ? '' : '?'}: ${tsType(s, definitions, `${where}/${name}`, inner)};`;
      });
      return `{\n${lines.join('\n')}\n${indent}}`;
    }
    default:
      throw new Error(`${where}: unknown type ${schema.type}`);
  }
}

function wrap(type) {
  return type.includes('|') && !type.startsWith('{') ? `(${type})` : type;
}

// The shape check of a schema: the source of an expression of type `Check`.
function checker(schema, definitions, where) {
  if (schema.$ref) return `check${typeName(refTarget(schema, definitions, where))}`;
  if ('const' in schema) return `one([${literal(schema.const)}])`;
  if (schema.enum) return `one([${schema.enum.map(literal).join(', ')}])`;
  const alternatives = schema.oneOf ?? schema.anyOf;
  if (alternatives) return `either([${alternatives.map((s, i) => checker(s, definitions, `${where}/${i}`)).join(', ')}])`;
  if (Array.isArray(schema.type))
    return `either([${schema.type.map((t) => checker({ ...schema, type: t }, definitions, where)).join(', ')}])`;
  switch (schema.type) {
    case undefined:
      return 'anything';
    case 'string':
    case 'number':
    case 'integer':
    case 'boolean':
    case 'null':
      return `${schema.type === 'null' ? 'isNull' : schema.type}`;
    case 'array':
      if (Array.isArray(schema.items))
        return `tuple([${schema.items.map((s, i) => checker(s, definitions, `${where}/items/${i}`)).join(', ')}])`;
      return `list(${schema.items ? checker(schema.items, definitions, `${where}/items`) : 'anything'})`;
    case 'object': {
      const required = new Set(schema.required ?? []);
      const members = Object.entries(schema.properties ?? {}).map(
        ([name, s]) => `${literal(name)}: [${required.has(name)}, ${checker(s, definitions, `${where}/${name}`)}]`,
      );
      const extra = schema.additionalProperties;
      const values = typeof extra === 'object' ? checker(extra, definitions, `${where}/additionalProperties`) : 'null';
      return `record({${members.join(', ')}}, ${values})`;
    }
    default:
      throw new Error(`${where}: unknown type ${schema.type}`);
  }
}

const runtime = `// What a check answers: null when the value has the shape, else where and how it differs.
export type Check = (v: unknown, at: string) => string | null;

function shown(v: unknown): string {
  if (v === undefined) return 'missing';
  const text = JSON.stringify(v);
  return text.length > 40 ? \`\${text.slice(0, 37)}...\` : text;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const anything: Check = () => null;
const string: Check = (v, at) => (typeof v === 'string' ? null : \`\${at}: \${shown(v)}, expected a text\`);
const number: Check = (v, at) => (typeof v === 'number' ? null : \`\${at}: \${shown(v)}, expected a number\`);
const integer: Check = (v, at) => (Number.isInteger(v) ? null : \`\${at}: \${shown(v)}, expected a whole number\`);
const boolean: Check = (v, at) => (typeof v === 'boolean' ? null : \`\${at}: \${shown(v)}, expected true or false\`);
const isNull: Check = (v, at) => (v === null ? null : \`\${at}: \${shown(v)}, expected null\`);

function one(values: readonly unknown[]): Check {
  return (v, at) => (values.includes(v) ? null : \`\${at}: \${shown(v)}, expected one of \${values.map(shown).join(', ')}\`);
}

function either(checks: readonly Check[]): Check {
  return (v, at) => {
    const misses: string[] = [];
    for (const check of checks) {
      const miss = check(v, at);
      if (miss === null) return null;
      misses.push(miss);
    }
    return misses.join('; or ');
  };
}

function list(item: Check): Check {
  return (v, at) => {
    if (!Array.isArray(v)) return \`\${at}: \${shown(v)}, expected a list\`;
    for (let i = 0; i < v.length; i++) {
      const miss = item(v[i], \`\${at}[\${i}]\`);
      if (miss !== null) return miss;
    }
    return null;
  };
}

function tuple(items: readonly Check[]): Check {
  return (v, at) => {
    if (!Array.isArray(v) || v.length !== items.length) return \`\${at}: \${shown(v)}, expected a list of \${items.length}\`;
    for (let i = 0; i < items.length; i++) {
      const miss = items[i]!(v[i], \`\${at}[\${i}]\`);
      if (miss !== null) return miss;
    }
    return null;
  };
}

// members: name → [required, check]; values: the check of members not named, when they're typed.
function record(members: Record<string, readonly [boolean, Check]>, values: Check | null): Check {
  return (v, at) => {
    if (!isObject(v)) return \`\${at}: \${shown(v)}, expected an object\`;
    for (const [name, [required, check]] of Object.entries(members)) {
      if (!(name in v)) {
        if (required) return \`\${at}.\${name}: missing\`;
        continue;
      }
      const miss = check(v[name], \`\${at}.\${name}\`);
      if (miss !== null) return miss;
    }
    if (values !== null)
      for (const [name, value] of Object.entries(v)) {
        if (name in members) continue;
        const miss = values(value, \`\${at}.\${name}\`);
        if (miss !== null) return miss;
      }
    return null;
  };
}
`;

export function generate(definitions = readDefinitions()) {
  const out = [
    '// Generated by scripts/command_types.mjs from api/src/dispatch/schema, before every type check, build',
    '// and test: never edit it, change the schema. Not kept in git.',
    '',
    runtime,
  ];
  const names = [...definitions.keys()].sort();
  const types = new Map();
  for (const name of names) {
    const type = typeName(name);
    if (types.has(type)) throw new Error(`${name} and ${types.get(type)} would both be the type ${type}`);
    types.set(type, name);
  }
  for (const name of names) {
    const schema = definitions.get(name);
    const type = typeName(name);
    if (schema.description) out.push(`/** ${schema.description} */`);
    out.push(`export type ${type} = ${tsType(schema, definitions, name)};`);
    out.push(`function check${type}(v: unknown, at: string): string | null {`);
    out.push(`  return (${checker(schema, definitions, name)})(v, at);`);
    out.push('}');
    out.push(`export function is${type}(v: unknown): v is ${type} {`);
    out.push(`  return check${type}(v, '') === null;`);
    out.push('}');
    out.push('');
  }
  const commands = names.filter((n) => n.endsWith('.reply')).map((n) => n.slice(0, -'.reply'.length));
  for (const command of commands)
    if (!definitions.has(`${command}.args`)) throw new Error(`${command} has a reply but no arguments`);
  out.push('// Every command: what it takes and what it answers.');
  out.push('export interface Commands {');
  for (const c of commands) out.push(`  ${c}: { args: ${typeName(`${c}.args`)}; reply: ${typeName(`${c}.reply`)} };`);
  out.push('}');
  out.push('export type CommandName = keyof Commands;');
  out.push('export type ArgsOf<C extends CommandName> = Commands[C][\'args\'];');
  out.push('export type ReplyOf<C extends CommandName> = Commands[C][\'reply\'];');
  out.push('');
  out.push('// Whether a value has the shape of the command\'s reply or arguments, and where it differs.');
  // name: the table's; type: its value type; prefix and part: each command's function.
  const table = (name, type, prefix, part) => {
    out.push(`export const ${name}: { [C in CommandName]: ${type} } = {`);
    for (const c of commands) out.push(`  ${c}: ${prefix}${typeName(`${c}.${part}`)},`);
    out.push('};');
  };
  table('replyGuards', '(v: unknown) => v is ReplyOf<C>', 'is', 'reply');
  table('replyChecks', 'Check', 'check', 'reply');
  table('argsGuards', '(v: unknown) => v is ArgsOf<C>', 'is', 'args');
  table('argsChecks', 'Check', 'check', 'args');
  out.push('');
  return out.join('\n');
}

function main() {
  const text = generate();
  const current = existsSync(outFile) ? readFileSync(outFile, 'utf8') : null;
  if (current === text) return;
  // Two builds of the tree may write it at once: each writes its own file and renames it over.
  mkdirSync(dirname(outFile), { recursive: true });
  const temp = `${outFile}.${process.pid}.tmp`;
  writeFileSync(temp, text);
  renameSync(temp, outFile);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
