// Types of build_test_page.mjs for the browser tests' harness.

export const testPageBase: string;
export function buildTestPage(outDir: string): Promise<void>;
