@ A common that an archive member defines.
        .comm   defined_later, 4, 4
