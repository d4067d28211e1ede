"""How the suite reads the page's texts from the page's own TypeScript tables (no window)."""
import pytest

from page_texts import plural, read_tables

ENGLISH = """
import { extra } from './extra';

type Table = { [name: string]: string | Table };

const en: Table = {
  screens: {
    home: {
      'not-replaced': {
        summary_one: '{{count}} copy could not be replaced.',
        summary_other: '{{count}} copies could not be replaced.',
        show: 'Show why',
      },
      title: `FIND ${'DUPLICATES'}`,
    },
  },
  extra,
  cancel: "Don't",
};

export default en;
"""
EXTRA = "export const extra = { only: 'Only in English' } as const;\n"
GERMAN = """
const de = {
  screens: { home: { title: 'DUPLIKATE SUCHEN' } },
  cancel: 'Abbrechen',
} satisfies Record<string, unknown>;

export default de;
"""


@pytest.fixture
def tables(tmp_path):
    def write(**sources):
        for name, source in sources.items():
            (tmp_path / f"{name}.ts").write_text(source)
        return {name: tmp_path / f"{name}.ts" for name in sources if name in ("en", "de")}

    return write


def test_tables_read_as_the_page_bundles_them_with_dotted_keys_and_english_for_what_german_lacks(tables):
    texts = read_tables(tables(en=ENGLISH, de=GERMAN, extra=EXTRA))
    assert texts["en"] == {
        "screens.home.not-replaced.summary_one": "{{count}} copy could not be replaced.",
        "screens.home.not-replaced.summary_other": "{{count}} copies could not be replaced.",
        "screens.home.not-replaced.show": "Show why",
        "screens.home.title": "FIND DUPLICATES",
        "extra.only": "Only in English",
        "cancel": "Don't",
    }
    assert texts["de"] == {
        **texts["en"],
        "screens.home.title": "DUPLIKATE SUCHEN",
        "cancel": "Abbrechen",
    }


@pytest.mark.parametrize(
    "source, said",
    [
        ("export default { screens: { count: 3 } };", "screens.count is neither a text nor a group"),
        ("export default { screens: { gone: null } };", "screens.gone is neither a text nor a group"),
        ("export default 'FIND DUPLICATES';", "is not a table of texts"),
        ("export default { screens: { title: 'unclosed };", "reading the page's texts failed"),
    ],
)
def test_a_table_that_is_not_one_of_texts_fails_the_reading_with_where(tables, source, said):
    with pytest.raises(RuntimeError, match=said):
        read_tables(tables(en=source))


@pytest.mark.parametrize(
    "count, sentence",
    [
        (1, "1 copy could not be replaced."),
        (2, "2 copies could not be replaced."),
        (0, "0 copies could not be replaced."),
    ],
)
def test_a_count_reads_the_plural_form_the_page_picks(tables, count, sentence):
    texts = read_tables(tables(en=ENGLISH, extra=EXTRA))["en"]
    assert plural(texts, "screens.home.not-replaced.summary", count) == sentence
