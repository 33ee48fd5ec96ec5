// Medians after a warm-up, printed before Vitest's own table (whose columns are means and upper
// percentiles): the figure the front end's speed aims are stated in.

export function printMedian(name: string, run: () => void, warm = 20, times = 101): void {
  for (let i = 0; i < warm; i++) run();
  const t: number[] = [];
  for (let i = 0; i < times; i++) {
    const t0 = performance.now();
    run();
    t.push(performance.now() - t0);
  }
  t.sort((a, b) => a - b);
  process.stdout.write(`${name}: median ${t[t.length >> 1].toFixed(3)} ms\n`);
}
