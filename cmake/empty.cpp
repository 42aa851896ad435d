// Keeps every library target non-empty while a subsystem part has no sources yet.
