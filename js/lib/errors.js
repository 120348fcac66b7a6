// SPDX-License-Identifier: MIT
// The one kind of error that the package throws.

/** An error of zumedo: `code` is the name of the C library's result code, such as
 * 'ZUMEDO_ERROR_ARGUMENT', and `message` says what was wrong. */
export class ZumedoError extends Error {
  constructor(code, message) {
    super(`zumedo: ${message}`);
    this.name = 'ZumedoError';
    this.code = code;
  }
}
