# Windows: the system provides these services; only the OS headers and the few services of our own go here.
