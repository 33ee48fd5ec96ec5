// Types of command_types.mjs for its TypeScript test.

export function typeName(definition: string): string;
export function generate(definitions?: Map<string, object>): string;
