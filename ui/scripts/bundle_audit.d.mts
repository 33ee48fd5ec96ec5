// Types of bundle_audit.mjs for its TypeScript test. Each audit answers the problems it found.

export function auditHtml(name: string, html: string): string[];
export function auditScript(name: string, js: string): string[];
export function auditStyle(name: string, css: string): string[];
export function auditBundle(dir: string): Promise<string[]>;
