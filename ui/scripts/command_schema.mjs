// The commands' JSON Schema as the front end's tools read it: the files beside the back end's
// command table (api/src/dispatch/schema), whose definitions together make one schema.

import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const schemaDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'api', 'src', 'dispatch', 'schema');

// Every definition of every schema file, by name; a name defined twice is an error.
export function readDefinitions(dir = schemaDir) {
  const definitions = new Map();
  for (const file of readdirSync(dir).filter((f) => f.endsWith('.json')).sort()) {
    const document = JSON.parse(readFileSync(join(dir, file), 'utf8'));
    for (const [name, schema] of Object.entries(document.definitions ?? {})) {
      if (definitions.has(name)) throw new Error(`${name} is defined twice (again in ${file})`);
      definitions.set(name, schema);
    }
  }
  return definitions;
}

// The one schema the files make together, for validators (ajv) in the tests.
export function bundledSchema(dir = schemaDir) {
  return { $schema: 'http://json-schema.org/draft-07/schema#', definitions: Object.fromEntries(readDefinitions(dir)) };
}
