  // The path group: POSIX path strings (no file system access) and the
  // directories the application may use.
  api.path = {
    join: (...paths) => invoke("plugin:path|join", { paths }),
    normalize: (path) => invoke("plugin:path|normalize", { path }),
    resolve: (...paths) => invoke("plugin:path|resolve", { paths }),
    dirname: (path) => invoke("plugin:path|dirname", { path }),
    extname: (path) => invoke("plugin:path|extname", { path }),
    basename: (path, ext) => invoke("plugin:path|basename", ext === undefined ? { path } : { path, ext }),
    isAbsolute: (path) => invoke("plugin:path|is_absolute", { path }),
    resolveDirectory: (directory) => invoke("plugin:path|resolve_directory", { directory }),
  };
