// The Auth API's messages that the front end words in its own way; any other
// message is shown as the service or the network layer wrote it.
import { AppError, failureText } from "../model/appError.js";
import { bothLanguages, translate } from "../i18n/index.js";

export const AUTH_ERROR_MESSAGES = new Map([
  ["Invalid login credentials", "err.badCredentials"],
  ["Email not confirmed", "err.notConfirmed"],
  ["User already registered", "err.alreadyRegistered"],
  ["New password should be different from the old password.", "err.samePassword"],
]);

// `lang`: the language the user reads.
export function authFailure(error, lang) {
  const message = failureText(error);
  const key = AUTH_ERROR_MESSAGES.get(message);
  return new AppError(key ? translate(lang, key) : message, "auth", key ? bothLanguages(key) : error?.text);
}
