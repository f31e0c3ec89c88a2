  // The image group: images that the calling web view holds by resource id,
  // made from straight RGBA pixels, from the bytes of an image file or from
  // a file. Bytes travel as JSON arrays of numbers, so typed arrays and
  // buffers (an ImageData's data, a fetched ArrayBuffer) are spread into
  // one; anything else goes as it is, for native code to check.
  const imageBytes = (value) => {
    if (ArrayBuffer.isView(value)) {
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    const kind = Object.prototype.toString.call(value);
    if (kind === "[object ArrayBuffer]" || kind === "[object SharedArrayBuffer]") {
      return Array.from(new Uint8Array(value));
    }
    return value;
  };
  api.image = {
    new: (rgba, width, height) => invoke("plugin:image|new", { rgba: imageBytes(rgba), width, height }),
    fromBytes: (bytes) => invoke("plugin:image|from_bytes", { bytes: imageBytes(bytes) }),
    fromPath: (path) => invoke("plugin:image|from_path", { path }),
    // Fulfilled with a Uint8Array of width * height * 4 bytes.
    rgba: (rid) => invoke("plugin:image|rgba", { rid }).then((pixels) => Uint8Array.from(pixels)),
    size: (rid) => invoke("plugin:image|size", { rid }),
  };
