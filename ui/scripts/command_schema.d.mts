// Types of command_schema.mjs for the TypeScript that imports it (the unit tests' fake back end).

export const schemaDir: string;
export function readDefinitions(dir?: string): Map<string, object>;
export function bundledSchema(dir?: string): { $schema: string; definitions: Record<string, object> };
