  // The window group; every query takes an optional window label and
  // defaults to the calling window.
  api.window = {
    title: (label) => invoke("plugin:window|title", label === undefined ? {} : { label }),
  };
