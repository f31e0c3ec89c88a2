  // The resources group: releasing a native object that the calling web
  // view holds by id.
  api.resources = {
    close: (rid) => invoke("plugin:resources|close", { rid }),
  };
