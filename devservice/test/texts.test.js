// Every sentence the server functions can answer, read from their table: each has
// its French and its English form, with the same placeholders.
import { describe, expect, test } from 'vitest';
import { fill, text } from '../../supabase/functions/_shared/texts.ts';

const names = (s) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('the functions\' table', () => {
  test.each(Object.entries(text))('%s has both languages', (_, sentence) => {
    expect(Object.keys(sentence).sort()).toEqual(['en', 'fr']);
    expect(sentence.fr).not.toBe('');
    expect(sentence.en).not.toBe('');
    expect(sentence.en).not.toBe(sentence.fr);
    expect(names(sentence.en)).toEqual(names(sentence.fr));
  });

  test('a placeholder takes the text of its own language', () => {
    expect(fill(text.invalid, { what: text.jsonBody })).toEqual({
      fr: 'Paramètre invalide : corps JSON attendu.',
      en: 'Invalid parameter: JSON body expected.',
    });
    expect(fill(text.invalid, { what: 'product_id' })).toEqual({
      fr: 'Paramètre invalide : product_id.',
      en: 'Invalid parameter: product_id.',
    });
  });
});
