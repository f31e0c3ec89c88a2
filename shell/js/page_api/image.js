  // The image group: images that the calling web view holds by resource id,
  // made from straight RGBA pixels, from the bytes of an image file or from
  // a file. Typed arrays, DataViews and ArrayBuffers (an ImageData's data, a
  // fetched file) travel as bytes; a plain array of numbers is taken too.
  // A SharedArrayBuffer cannot cross to native code: its bytes are copied.
  const imageBytes = (value) =>
    Object.prototype.toString.call(value) === "[object SharedArrayBuffer]" ? new Uint8Array(value).slice() : value;
  api.image = {
    new: (rgba, width, height) => invoke("plugin:image|new", { rgba: imageBytes(rgba), width, height }),
    fromBytes: (bytes) => invoke("plugin:image|from_bytes", { bytes: imageBytes(bytes) }),
    fromPath: (path) => invoke("plugin:image|from_path", { path }),
    // Fulfilled with a Uint8Array of width * height * 4 bytes.
    rgba: (rid) => invoke("plugin:image|rgba", { rid }),
    size: (rid) => invoke("plugin:image|size", { rid }),
  };
