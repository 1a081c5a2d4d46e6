// Placeholder until the window system lands; delete when adding the real sources.
