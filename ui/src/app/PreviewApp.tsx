export function PreviewApp() {
  return (
    <main className="startup">
      <h1>Vardello preview</h1>
    </main>
  );
}
