// Placeholder; delete when adding the real sources.
